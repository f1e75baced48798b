#pragma once

#include <string>

namespace web {

// The service's front page: a form to submit a recording (with or without the
// photosensitivity check), and the jobs, one compact row each (status, name with the check's
// verdict, kind, created in the viewer's time, duration, findings, links), with a filter by
// status and name and pages of 20. See page_parts.hpp for what all pages share.
std::string list_page(const std::string& nonce, const std::string& version);

}  // namespace web
