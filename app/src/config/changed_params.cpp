/*
 * Lists the parameters whose final value differs from a default-constructed FlashParams, walking
 * the parameter table in order. Each row's member variant is visited with a generic lambda that
 * applies the row's field accessor to the default, file and final parameter sets. value_text then
 * renders the final value as text.
 */
#include "config/changed_params.hpp"

#include <charconv>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "config/param_table.hpp"

namespace app {

namespace {

// Shortest text that reads back as the same value, as a configuration file would hold it.
template <typename T>
std::string number_text(T value) {
    // For floating values to_chars gives the shortest text that reads back exactly, and integers
    // come out in plain decimal.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

template <typename T>
std::string value_text(const T& value) {
    // bool is tested before the arithmetic case because bool is itself arithmetic and would
    // otherwise reach to_chars.
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_arithmetic_v<T>) {
        return number_text(value);
    } else if constexpr (std::is_same_v<T, std::vector<flash::VideoSimRatioStage>>) {
        nlohmann::json stages = nlohmann::json::array();
        for (const auto& s : value) {
            // Each stage becomes a two-element array, so two stages dump as [[3,0.5],[10,0.8]].
            stages.push_back({s.count, s.ratio});
        }
        return stages.dump();
    } else {
        // This is a compact dump, and invalid UTF-8 in a string is replaced instead of throwing.
        return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

std::vector<report::ChangedParam> changed_params(const flash::FlashParams& from_file,
                                                 const flash::FlashParams& final_params) {
    flash::FlashParams defaults;
    flash::FlashParams file = from_file;
    flash::FlashParams final_copy = final_params;
    std::vector<report::ChangedParam> changed;
    for (const ParamRow& row : param_table()) {
        std::visit(
            [&](auto field) {
                const auto& now = field(final_copy);
                if (now == field(defaults)) {
                    return;
                }
                // A value equal to the file's value counts as "file", even when the command line
                // also set it to that value.
                changed.push_back({row.key, value_text(now), now == field(file) ? "file" : "option"});
            },
            row.member);
    }
    return changed;
}

}  // namespace app
