#pragma once

#include <string>

namespace web {

// The page of one job: its status, attempts and times, its progress while it runs, its
// findings, its photosensitivity check's verdict, links to its report and documents, and the actions cancel, run again and
// delete. `job_id` is a well-formed id of an existing job, or empty for a page that says
// there is no such job. See page_parts.hpp for what all pages share.
std::string job_page(const std::string& nonce, const std::string& version, const std::string& job_id);

}  // namespace web
