#pragma once

#include <string>

#include "report/run_record.hpp"

namespace report {

// The photosensitivity check as its JSON document: version, verdict, the visual field
// ("area") and, for general and red flashes, the most flashes in one second, every flash
// and every failing window. Keys sorted, indented by 2 spaces, followed by a newline.
std::string photosensitivity_json_text(const PhotosensitivityCheck& check);

// Writes that document to `path`. Throws WriteError when the file cannot be written (a
// half-written file is removed).
void write_photosensitivity_json(const std::string& path, const PhotosensitivityCheck& check);

}  // namespace report
