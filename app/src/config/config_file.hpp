#pragma once

#include <string>

#include "flash/flash_params.hpp"

namespace app {

// Reads the configuration file at `path` into `params`. A file that does not open is passed
// over silently; text after the first complete JSON value is ignored. Invalid JSON and the
// errors of apply_json_config raise ConfigError.
void load_config_file(flash::FlashParams& params, const std::string& path);

}  // namespace app
