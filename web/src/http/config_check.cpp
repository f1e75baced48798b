/*
 * Reads a job's step configuration the way the analyzer does, through the same JSON parser and
 * apply_json_config, to answer three questions: which photosensitivity rule it names, whether it
 * switches on the moving-flash search, and what would make the analyzer refuse it. The two readers
 * go through params_of, which parses leniently and gives nothing on any failure, so they fall back
 * to a fixed default for absent or unreadable text. config_problem parses strictly instead and
 * returns only the first reason it finds.
 */
#include "http/config_check.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "config/config_error.hpp"
#include "config/json_config.hpp"
#include "flash/flash_params.hpp"

namespace web {

namespace {

// The configuration's parameters as the analyzer reads them; nothing when it cannot.
std::optional<flash::FlashParams> params_of(const std::string& text) {
    // The non-throwing parse turns malformed text into a discarded value, which is not an object,
    // so it ends in nullopt like any other non-object document such as an array or a number.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    flash::FlashParams params;
    try {
        // Keys the document does not name keep the defaults of a fresh FlashParams; a rejected key
        // or value throws ConfigError, and the whole configuration then counts as unreadable.
        app::apply_json_config(params, document);
    } catch (const app::ConfigError&) {
        return std::nullopt;
    }
    return params;
}

}  // namespace

std::string photosensitivity_rule_of(const std::optional<std::string>& text) {
    if (text) {
        if (const std::optional<flash::FlashParams> params = params_of(*text)) {
            return params->photosensitivity.photosensitivity_rule;
        }
    }
    // Missing text and text that params_of cannot read both end here, so a broken configuration
    // gets the same rule as none at all.
    return "wcag";
}

bool moving_flash_of(const std::optional<std::string>& text) {
    if (text) {
        if (const std::optional<flash::FlashParams> params = params_of(*text)) {
            return params->moving.moving_flash;
        }
    }
    return false;
}

std::optional<std::string> config_problem(const std::string& text, bool photosensitivity,
                                          const std::optional<std::string>& rule) {
    nlohmann::json document;
    try {
        // The whole part: text after the object is a mistake too (the analyzer would
        // ignore it, and what the sender meant is unclear).
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // The throwing parse is used here, unlike in params_of, so that the parser's own message
        // reaches the sender.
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
        // Width is checked before height; the negated comparison also catches NaN, which compares
        // false with everything, so 0, -0.5 and NaN all fail.
        for (const auto& [key, share] : {std::pair{"photosensitivity_field_width", p.photosensitivity_field_width},
                                         std::pair{"photosensitivity_field_height", p.photosensitivity_field_height}}) {
            if (!(share > 0.0)) {
                return std::string("Config error: ") + key + " must be above 0";
            }
        }
        // The submission's rule overrides the configuration's, so rule "broadcast" with a
        // configuration naming "wcag" is checked as broadcast.
        const std::string& chosen = rule ? *rule : p.photosensitivity_rule;
        if (chosen != "wcag" && chosen != "broadcast") {
            return std::string("Config error: photosensitivity_rule must be \"wcag\" or \"broadcast\"");
        }
        // Only the broadcast rule needs the display's white level; under "wcag" a zero value
        // passes.
        if (chosen == "broadcast" && !(p.photosensitivity_display_white > 0.0)) {
            return std::string("Config error: photosensitivity_display_white must be above 0");
        }
    }
    return std::nullopt;
}

}  // namespace web
