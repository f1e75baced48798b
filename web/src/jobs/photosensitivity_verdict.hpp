#pragma once

#include <optional>
#include <string>

#include "web/job_record.hpp"

namespace web {

// The verdict of the analyzer's photosensitivity document (JSON text), by either rule: its
// "verdict" ("pass" or "fail"; by the broadcast rule, which says so in "rule", also
// "pass_with_warning" and "extended_fail"), the "max_per_second" of its "general" and "red"
// counts and the number of windows of each band in both. Nothing when the text is not such
// a document.
std::optional<PhotosensitivityVerdict> photosensitivity_verdict_of(const std::string& document);

}  // namespace web
