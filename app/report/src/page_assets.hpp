#pragma once

namespace report {

// The report page's style sheet and script (report_page.css, report_page.js).
extern const char* const kPageStyle;
extern const char* const kPageScript;

}  // namespace report
