#include "jobs/photosensitivity_verdict.hpp"

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

namespace {

std::optional<int64_t> most_per_second(const json& document, const char* kind) {
    const auto count = document.find(kind);
    if (count == document.end() || !count->is_object()) {
        return std::nullopt;
    }
    const auto most = count->find("max_per_second");
    if (most == count->end() || !most->is_number_integer() || most->get<int64_t>() < 0) {
        return std::nullopt;
    }
    return most->get<int64_t>();
}

}  // namespace

std::optional<PhotosensitivityVerdict> photosensitivity_verdict_of(const std::string& document) {
    const json parsed = json::parse(document, nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    const auto verdict = parsed.find("verdict");
    if (verdict == parsed.end() || !verdict->is_string() || (*verdict != "pass" && *verdict != "fail")) {
        return std::nullopt;
    }
    const std::optional<int64_t> general = most_per_second(parsed, "general");
    const std::optional<int64_t> red = most_per_second(parsed, "red");
    if (!general || !red) {
        return std::nullopt;
    }
    return PhotosensitivityVerdict{verdict->get<std::string>(), *general, *red};
}

}  // namespace web
