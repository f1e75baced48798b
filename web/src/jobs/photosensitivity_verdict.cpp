/*
 * Turns the analyzer's photosensitivity JSON into a PhotosensitivityVerdict, or gives nothing when
 * a required part is missing or has the wrong type. The public function checks the rule and the
 * verdict first. Two helpers then read the per-second maxima and add up each band's windows over
 * the "general" and "red" counts. Only the broadcast rule also needs the warning and extended
 * bands.
 */
#include "jobs/photosensitivity_verdict.hpp"

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

namespace {

// Gives the "max_per_second" of the object under `kind` only when it is a non-negative integer; a
// missing object, a missing field, a float or a negative value all give nothing.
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

// The windows of one band in the "general" and "red" counts together; nothing when either
// does not list them.
std::optional<int64_t> windows_of(const json& document, const char* band) {
    int64_t total = 0;
    for (const char* kind : {"general", "red"}) {
        const auto count = document.find(kind);
        if (count == document.end() || !count->is_object()) {
            return std::nullopt;
        }
        const auto windows = count->find(band);
        if (windows == count->end() || !windows->is_array()) {
            return std::nullopt;
        }
        // A band's windows are counted, not read as a number: "general" listing 2 and "red"
        // listing 1 gives 3.
        total += static_cast<int64_t>(windows->size());
    }
    return total;
}

}  // namespace

std::optional<PhotosensitivityVerdict> photosensitivity_verdict_of(const std::string& document) {
    // Exceptions are off, so malformed text yields a discarded value, which is not an object and
    // ends here.
    const json parsed = json::parse(document, nullptr, false);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    // The broadcast rule names itself; a WCAG document has no "rule".
    const auto rule = parsed.find("rule");
    const bool broadcast = rule != parsed.end() && *rule == "broadcast";
    // Any other "rule", including one that is not a string, is refused.
    if (rule != parsed.end() && !broadcast) {
        return std::nullopt;
    }
    const auto verdict = parsed.find("verdict");
    const bool known = verdict != parsed.end() && verdict->is_string() &&
                       (*verdict == "pass" || *verdict == "fail" ||
                        (broadcast && (*verdict == "pass_with_warning" || *verdict == "extended_fail")));
    if (!known) {
        return std::nullopt;
    }
    const std::optional<int64_t> general = most_per_second(parsed, "general");
    const std::optional<int64_t> red = most_per_second(parsed, "red");
    const std::optional<int64_t> failing = windows_of(parsed, "failing_windows");
    if (!general || !red || !failing) {
        return std::nullopt;
    }
    PhotosensitivityVerdict found{verdict->get<std::string>(), *general, *red, std::nullopt, std::nullopt, failing};
    if (broadcast) {
        found.warning_windows = windows_of(parsed, "warning_windows");
        found.extended_windows = windows_of(parsed, "extended_windows");
        if (!found.warning_windows || !found.extended_windows) {
            return std::nullopt;
        }
    }
    return found;
}

}  // namespace web
