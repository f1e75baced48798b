/*
 * Reads a JSON file that renames parts of a run's report and applies it. The reader accepts a
 * title string, an inputs array of strings and a frames object that maps labels to names, and
 * throws a runtime_error naming the file on any other shape. apply_report_names replaces the
 * summary's title and inputs only when given, and renames trace frames and findings through the
 * frames map.
 */
#include "output/report_names.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace app {

namespace {

using nlohmann::json;

// A label that is missing from the map keeps its own text, so an empty map changes nothing.
std::string renamed(const std::map<std::string, std::string>& frames, const std::string& label) {
    const auto it = frames.find(label);
    return it != frames.end() ? it->second : label;
}

}  // namespace

ReportNames read_report_names(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("--report-names: cannot read " + file);
    }
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed JSON parses to a discarded value. That value is not an
    // object, so it is reported by the check that follows.
    const json doc = json::parse(text.str(), nullptr, false);
    const auto bad = [&file](const std::string& what) {
        return std::runtime_error("--report-names: " + file + ": " + what);
    };
    if (!doc.is_object()) {
        throw bad("not a JSON object");
    }
    ReportNames names;
    if (const auto title = doc.find("title"); title != doc.end()) {
        if (!title->is_string()) {
            throw bad("\"title\" is not a string");
        }
        names.title = title->get<std::string>();
    }
    if (const auto inputs = doc.find("inputs"); inputs != doc.end()) {
        if (!inputs->is_array()) {
            throw bad("\"inputs\" is not an array of strings");
        }
        // Any "inputs" key engages the optional, even an empty array, and that then replaces the
        // summary's inputs with an empty list.
        names.inputs.emplace();
        for (const json& input : *inputs) {
            if (!input.is_string()) {
                throw bad("\"inputs\" is not an array of strings");
            }
            names.inputs->push_back(input.get<std::string>());
        }
    }
    if (const auto frames = doc.find("frames"); frames != doc.end()) {
        if (!frames->is_object()) {
            throw bad("\"frames\" is not an object of strings");
        }
        for (const auto& [label, name] : frames->items()) {
            if (!name.is_string()) {
                throw bad("\"frames\" is not an object of strings");
            }
            names.frames[label] = name.get<std::string>();
        }
    }
    return names;
}

void apply_report_names(const ReportNames& names, report::RunSummary& summary, report::RunTrace& trace) {
    // When the title or the inputs are absent, the summary keeps what it already had.
    if (names.title) {
        summary.title = names.title;
    }
    if (names.inputs) {
        summary.inputs = *names.inputs;
    }
    // The same frames map renames frame names and each finding's path_start and path_end, so a
    // label is renamed the same way everywhere it appears.
    for (report::TraceFrame& frame : trace.frames) {
        frame.name = renamed(names.frames, frame.name);
    }
    for (report::Finding& finding : trace.findings) {
        finding.path_start = renamed(names.frames, finding.path_start);
        finding.path_end = renamed(names.frames, finding.path_end);
    }
}

}  // namespace app
