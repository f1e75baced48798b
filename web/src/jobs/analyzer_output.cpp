/*
 * Reads the analyzer's captured output for progress and for its last message. The text is cut into
 * lines at both line feeds and carriage returns, so each redraw of the progress line counts as a
 * line of its own. progress_of walks the lines in order, so the latest stage and counts win.
 * message_of walks them backwards to the last line that is neither a pass line nor a stage line.
 * output_tail supplies only the end of the file.
 */
#include "jobs/analyzer_output.hpp"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace web {

namespace {

constexpr const char* pass_prefix = "measuring similarity: ";

// The stages the progress display names on lines of their own.
const std::vector<std::string> stage_lines = {"segmenting scenes", "detecting flashes", "writing the trace",
                                              "writing the report"};

// The output's lines, split at both line feeds and carriage returns, with trailing white
// space removed; empty ones left out.
std::vector<std::string> pieces(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // The <= lets text after the last break be read. A trailing break sets begin past the end and
    // stops the loop, and "\r\n" yields an empty piece that is dropped.
    while (begin <= output.size()) {
        std::size_t end = output.find_first_of("\r\n", begin);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(begin, end - begin);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        begin = end + 1;
    }
    return lines;
}

bool is_stage_line(const std::string& line) {
    for (const std::string& stage : stage_lines) {
        if (line == stage) {
            return true;
        }
    }
    return false;
}

bool is_pass_line(const std::string& line) { return line.rfind(pass_prefix, 0) == 0; }

// Reads a whole number at `text[at]`, moving `at` past it.
std::optional<int64_t> number_at(const std::string& text, std::size_t& at) {
    const std::size_t begin = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    // At most 15 digits are accepted, so strtoll cannot overflow; when a number is refused, at has
    // still moved past its digits.
    if (at == begin || at - begin > 15) {
        return std::nullopt;
    }
    return std::strtoll(text.substr(begin, at - begin).c_str(), nullptr, 10);
}

// "N/M frames..." or "N frames decoded..." after the prefix.
void read_pass_counts(const std::string& line, JobProgress& progress) {
    std::size_t at = std::string(pass_prefix).size();
    const std::optional<int64_t> done = number_at(line, at);
    if (!done) {
        return;
    }
    // For "40/120 frames" done is 40 and total is 120. A slash with no valid number after it
    // leaves the earlier counts as they were.
    if (at < line.size() && line[at] == '/') {
        ++at;
        const std::optional<int64_t> total = number_at(line, at);
        if (total) {
            progress.frames_done = done;
            progress.frames_total = total;
        }
        return;
    }
    // Without a slash the total is not known yet, so a total from an earlier line is cleared.
    progress.frames_done = done;
    progress.frames_total.reset();
}

}  // namespace

std::string output_tail(const std::filesystem::path& file, std::size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) {
        return {};
    }
    // For a 20000-byte file and the default 16384 bytes, reading starts at 3616, so the tail may
    // begin in the middle of a line.
    const std::streamoff from = size > static_cast<std::streamoff>(bytes) ? size - static_cast<std::streamoff>(bytes) : 0;
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount trims the string when fewer bytes could be read than the size promised, e.g. when the
    // file shrank in between.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

JobProgress progress_of(const std::string& output) {
    JobProgress progress;
    for (const std::string& line : pieces(output)) {
        if (is_pass_line(line)) {
            progress.stage = "measuring similarity";
            read_pass_counts(line, progress);
        } else if (is_stage_line(line)) {
            progress.stage = line;
            // The pass is over: the frames decoded are all there are.
            if (progress.frames_done && !progress.frames_total) {
                progress.frames_total = progress.frames_done;
            }
        }
    }
    return progress;
}

std::string message_of(const std::string& output) {
    const std::vector<std::string> lines = pieces(output);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!is_pass_line(*it) && !is_stage_line(*it)) {
            return *it;
        }
    }
    return {};
}

}  // namespace web
