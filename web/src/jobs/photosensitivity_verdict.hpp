#pragma once

#include <optional>
#include <string>

#include "web/job_record.hpp"

namespace web {

// The verdict of the analyzer's photosensitivity document (JSON text): its "verdict"
// ("pass" or "fail") and the "max_per_second" of its "general" and "red" counts. Nothing
// when the text is not such a document.
std::optional<PhotosensitivityVerdict> photosensitivity_verdict_of(const std::string& document);

}  // namespace web
