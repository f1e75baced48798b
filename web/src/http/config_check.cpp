#include "http/config_check.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "config/config_error.hpp"
#include "config/json_config.hpp"
#include "flash/flash_params.hpp"

namespace web {

std::optional<std::string> config_problem(const std::string& text, bool photosensitivity) {
    nlohmann::json document;
    try {
        // The whole part: text after the object is a mistake too (the analyzer would
        // ignore it, and what the sender meant is unclear).
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::string("Config error: config is not valid JSON: ") + e.what();
    }
    if (!document.is_object()) {
        return std::string("config is not a JSON object");
    }
    flash::FlashParams params;
    try {
        app::apply_json_config(params, document);
    } catch (const app::ConfigError& e) {
        return std::string("Config error: ") + e.what();
    }
    if (photosensitivity) {
        // The analyzer's own check before it measures anything.
        const flash::PhotosensitivityParams& p = params.photosensitivity;
        for (const auto& [key, share] : {std::pair{"photosensitivity_field_width", p.photosensitivity_field_width},
                                         std::pair{"photosensitivity_field_height", p.photosensitivity_field_height}}) {
            if (!(share > 0.0)) {
                return std::string("Config error: ") + key + " must be above 0";
            }
        }
    }
    return std::nullopt;
}

}  // namespace web
