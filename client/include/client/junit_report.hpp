#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace client {

// `text` made safe for XML 1.0: markup characters as entities; bytes that are not UTF-8
// and characters XML cannot carry (C0 controls but tab, line feed and carriage return;
// U+FFFE, U+FFFF) as U+FFFD. In an attribute, quotes and tab, line feed and carriage
// return too, which a reader would otherwise turn into spaces.
std::string xml_escape(std::string_view text, bool attribute = false);

// What a JUnit report tells of one job.
struct JunitJob {
    std::string job_id;        // as the service gave it when it took the job
    nlohmann::json document;   // the job's last document (null when none arrived)
    bool timed_out = false;    // no end within `timeout_seconds`
    double timeout_seconds = 0;
    double seconds = 0;        // from submission to the end of waiting
    std::string fallback_name; // the job's name when its document has none
    std::string base_url;      // for the link to the job's page
    std::vector<std::string> labels;  // "KEY=VALUE", as sent
};

// A JUnit XML report of one test suite holding one test case named after the job: a
// <failure> for findings or a failed photosensitivity verdict, an <error> for a job that
// failed, was cancelled or did not end in time.
std::string junit_report(const JunitJob& job);

// Writes `text` to `path`: a regular file (or none yet) is replaced at once by renaming a
// finished copy over it, so a reader never sees half a report; anything else (a device, a
// pipe, a link) is written through. Throws std::runtime_error with the reason.
void write_report_file(const std::string& path, const std::string& text);

}  // namespace client
