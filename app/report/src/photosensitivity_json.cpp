/*
 * Serialises a photosensitivity check as an indented JSON document, in one of two shapes. When the
 * check carries a broadcast result, the document names the rule, takes its verdict string from it,
 * and lists transitions with their warning, extended and failing windows. Otherwise the verdict
 * comes from `passes`, and flashes are listed with their failing windows. Both shapes share the
 * version number and the area object; write_photosensitivity_json only adds the file write.
 */
#include "report/photosensitivity_json.hpp"

#include <nlohmann/json.hpp>

#include "report/output_file.hpp"

namespace report {

namespace {

using nlohmann::json;

// The share of a field that a flashing area must cover.
constexpr double kFieldShare = 0.25;

// Field names follow the Outline members one to one.
json rectangle(const Outline& o) { return {{"x", o.x}, {"y", o.y}, {"width", o.width}, {"height", o.height}}; }

json count_of(const FlashCount& count) {
    json flashes = json::array();
    for (const PhotoFlash& f : count.flashes) {
        flashes.push_back({{"start_frame", f.start_frame},
                           {"end_frame", f.end_frame},
                           {"start_time_ms", f.start_time_ms},
                           {"end_time_ms", f.end_time_ms},
                           {"area", rectangle(f.area)}});
    }
    json windows = json::array();
    for (const FlashWindow& w : count.failing_windows) {
        windows.push_back({{"start_time_ms", w.start_time_ms},
                           {"end_time_ms", w.end_time_ms},
                           {"flashes", w.flashes.size()},
                           {"area", rectangle(w.area)}});
    }
    return {{"max_per_second", count.max_per_second}, {"flashes", flashes}, {"failing_windows", windows}};
}

json windows_of(const std::vector<TransitionWindow>& band) {
    json windows = json::array();
    for (const TransitionWindow& w : band) {
        windows.push_back({{"start_time_ms", w.start_time_ms},
                           {"end_time_ms", w.end_time_ms},
                           {"transitions", w.transitions.size()},
                           {"area", rectangle(w.area)}});
    }
    return windows;
}

// `up` and `down` name the kind's two ways: brighter and darker, redder and less red.
json transitions_of(const TransitionCount& count, const char* up, const char* down) {
    json transitions = json::array();
    for (const PhotoTransition& t : count.transitions) {
        transitions.push_back({{"start_frame", t.start_frame},
                               {"end_frame", t.end_frame},
                               {"start_time_ms", t.start_time_ms},
                               {"end_time_ms", t.end_time_ms},
                               {"direction", t.direction > 0 ? up : t.direction < 0 ? down : "both"},
                               {"area", rectangle(t.area)}});
    }
    return {{"max_per_second", count.max_per_second},
            {"transitions", transitions},
            {"warning_windows", windows_of(count.warning_windows)},
            {"extended_windows", windows_of(count.extended_windows)},
            {"failing_windows", windows_of(count.failing_windows)}};
}

}  // namespace

std::string photosensitivity_json_text(const PhotosensitivityCheck& check) {
    json document = json::object();
    // The broadcast shape returns early, so no key of the other shape ("passes"-based verdict,
    // flash counts) is added to it.
    if (check.broadcast) {
        const BroadcastCheck& b = *check.broadcast;
        document["version"] = 1;
        document["rule"] = "broadcast";
        // The verdict string is copied as the broadcast result holds it, unlike the other shape,
        // which maps a bool to "pass" or "fail".
        document["verdict"] = b.verdict;
        document["area"] = {{"field_width_share", check.field_width_share},
                            {"field_height_share", check.field_height_share},
                            {"field_width", check.field_width_px},
                            {"field_height", check.field_height_px},
                            {"min_share", kFieldShare}};
        document["display_white"] = b.display_white;
        document["general"] = transitions_of(b.general, "brighter", "darker");
        document["red"] = transitions_of(b.red, "redder", "less_red");
        // Two-space indentation and a closing newline, in both shapes.
        return document.dump(2) + "\n";
    }
    document["version"] = 1;
    document["verdict"] = check.passes ? "pass" : "fail";
    document["area"] = {{"field_width_share", check.field_width_share},
                        {"field_height_share", check.field_height_share},
                        {"field_width", check.field_width_px},
                        {"field_height", check.field_height_px},
                        {"min_share", kFieldShare}};
    document["general"] = count_of(check.general);
    document["red"] = count_of(check.red);
    return document.dump(2) + "\n";
}

void write_photosensitivity_json(const std::string& path, const PhotosensitivityCheck& check) {
    write_output_file(path, photosensitivity_json_text(check));
}

}  // namespace report
