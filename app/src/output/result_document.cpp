/*
 * Turns the analysis's findings into the result document and renders that document as text. Each
 * finding becomes one JSON object in which the flash type and the scene appear as names instead of
 * enum values. The document also carries a fixed format version and the input type.
 */
#include "output/result_document.hpp"

namespace app {

nlohmann::json build_result_document(const std::string& input_type,
                                     const std::vector<flash::FlashFinding>& findings) {
    nlohmann::json list = nlohmann::json::array();
    for (const flash::FlashFinding& f : findings) {
        // nlohmann::json's default object keeps its keys sorted, so the order written here does
        // not decide the order in the text.
        list.push_back({
            {"during_time_ms", f.during_time_ms},
            {"end_frame", f.end_frame},
            {"end_time_ms", f.end_time_ms},
            {"flash_type", flash::flash_type_name(f.flash_type)},
            {"path_end", f.path_end},
            {"path_start", f.path_start},
            {"scene", flash::scene_name(f.scene)},
            {"start_frame", f.start_frame},
            {"start_time_ms", f.start_time_ms},
            {"video_end_time_ms", f.video_end_time_ms},
            {"video_start_time_ms", f.video_start_time_ms},
        });
    }
    nlohmann::json document = nlohmann::json::object();
    // The version is always 1, whatever the input or the findings.
    document["version"] = 1;
    document["input_type"] = input_type;
    document["findings"] = std::move(list);
    return document;
}

std::string result_document_text(const nlohmann::json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace app
