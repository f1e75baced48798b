/*
 * Parses one JSON value from the configuration file and hands it to apply_json_config, turning
 * parse failures into ConfigError.
 */
#include "config/config_file.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "config/config_error.hpp"
#include "config/json_config.hpp"

namespace app {

void load_config_file(flash::FlashParams& params, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return;
    }
    nlohmann::json document;
    try {
        // The stream operator stops after the first complete value.
        in >> document;
    } catch (const nlohmann::json::exception& e) {
        // Prefixing the path lets the message name the file that failed.
        throw ConfigError(path + ": " + e.what());
    }
    apply_json_config(params, document);
}

}  // namespace app
