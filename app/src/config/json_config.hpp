#pragma once

#include <nlohmann/json.hpp>

#include "flash/flash_params.hpp"

namespace app {

// Applies a parsed configuration document to `params`: step metadata, time fields and I/O
// settings first, then the thresholds in table order, the stage list last. A document that
// is not an object changes nothing. A wrongly typed threshold (or a value its field cannot
// hold) is ignored; a wrongly typed metadata string, is_lock_special, retain_gray_cache,
// video_start_timestamp or blurred_image_time_list element throws ConfigError.
void apply_json_config(flash::FlashParams& params, const nlohmann::json& document);

}  // namespace app
