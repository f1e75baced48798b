/*
 * Writes a run trace as a CSV file with one row per frame. The header lists seven fixed columns,
 * then one column per extra series by name. Each row gives the frame's index, timestamp, name,
 * similarity, scene and flash types, then that frame's value of each series. Text fields are
 * always quoted through libcsv, numbers are written bare, and a missing value is an empty field.
 * The whole file is built in one string and handed to write_output_file at the end.
 */
#include "report/trace_csv.hpp"

#include <charconv>
#include <cmath>

#include <csv.h>

#include "frame_lookup.hpp"
#include "report/output_file.hpp"
#include "value_text.hpp"

namespace report {

namespace {

// Appends a text field quoted by libcsv (quotes doubled, the field always in quotes).
void append_text(std::string& out, const std::string& text) {
    const std::size_t start = out.size();
    // This is the worst case, where every character is a quote that gets doubled, plus the two
    // enclosing quotes; a 3-character text needs at most 8 bytes.
    out.resize(start + 2 * text.size() + 2);
    const std::size_t n = csv_write(&out[start], out.size() - start, text.data(), text.size());
    // csv_write returns the number of bytes it wrote, so this cuts off the unused slack.
    out.resize(start + n);
}

// Shortest text that reads back as the same double; nothing for NaN or infinity.
void append_value(std::string& out, double value) {
    // A non-finite value leaves the field empty between its commas.
    if (!std::isfinite(value)) {
        return;
    }
    // 32 bytes hold the shortest form of any double.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

}  // namespace

void write_trace_csv(const std::string& path, const RunTrace& trace) {
    check_series(trace);
    const FrameLookup lookup(trace.frames);
    // Both tables are indexed by place in trace.frames, like the series values; a negative scene
    // entry means the frame lies in no scene.
    const std::vector<int> scene = scene_of_frames(trace, lookup);
    const std::vector<std::string> types = flash_types_of_frames(trace, lookup);

    std::string out;
    const char* const fixed[] = {"index", "timestamp_ms", "path", "similarity", "scene_index", "scene_kind",
                                 "flash_types"};
    bool first = true;
    for (const char* name : fixed) {
        if (!first) {
            out += ',';
        }
        first = false;
        append_text(out, name);
    }
    for (const Series& s : trace.series) {
        out += ',';
        append_text(out, s.name);
    }
    out += '\n';

    for (std::size_t p = 0; p < trace.frames.size(); ++p) {
        const TraceFrame& f = trace.frames[p];
        out += std::to_string(f.index);
        out += ',';
        out += std::to_string(f.timestamp_ms);
        out += ',';
        append_text(out, f.name);
        out += ',';
        out += format_similarity(f.similarity);
        out += ',';
        // A frame outside every scene gets an empty scene index and a quoted empty kind, so every
        // row keeps the same number of columns.
        if (scene[p] >= 0) {
            out += std::to_string(scene[p]);
            out += ',';
            append_text(out, trace.scenes[static_cast<std::size_t>(scene[p])].kind);
        } else {
            out += ',';
            append_text(out, "");
        }
        out += ',';
        append_text(out, types[p]);
        for (const Series& s : trace.series) {
            out += ',';
            append_value(out, s.values[p]);
        }
        out += '\n';
    }
    write_output_file(path, out);
}

}  // namespace report
