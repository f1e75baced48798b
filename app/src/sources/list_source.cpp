/*
 * Reads the list file line by line, trims each line, and drops blanks, "#" lines and entries that
 * do not exist. Each remaining path is stored as absolute, with an index that counts only kept
 * lines. Existence errors that mean "absent" skip the entry; other errors throw, as does a stream
 * read failure.
 */
#include "sources/list_source.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "sources/frame_timestamp.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

// Errors of the existence query that mean "nothing there" rather than "cannot tell".
bool is_not_found(const std::error_code& ec) {
    // These codes mean the name cannot refer to an entry, so it is skipped rather than stopping
    // the run; any other code, such as a permission error, throws.
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
           ec == std::errc::filename_too_long || ec == std::errc::invalid_argument ||
           ec == std::errc::illegal_byte_sequence;
}

bool entry_exists(const std::string& text) {
    // A NUL byte would cut the name short at the system call and test another path.
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    std::error_code ec;
    const fs::path p(text);
    const bool exists = fs::exists(p, ec);
    if (ec) {
        if (is_not_found(ec)) {
            return false;
        }
        throw fs::filesystem_error("cannot check list entry", p, ec);
    }
    return exists;
}

std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    // Only spaces are stripped at the front, so a leading tab stays part of the path.
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

flash::FrameList load_list_frames(const std::string& list_file, const SourceOptions& options) {
    flash::FrameList frames;
    std::ifstream in(list_file, std::ios::binary);
    if (!in.is_open()) {
        return frames;
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::string entry = trimmed(line);
        if (entry.empty() || entry.front() == '#' || !entry_exists(entry)) {
            continue;
        }
        flash::FrameRecord frame;
        frame.path = fs::absolute(entry).string();
        frame.display_path = frame.path;
        // Index and timestamp use the count of frames kept so far, so skipped lines leave no gaps:
        // with interval 100, the third kept path gets 200.
        frame.index = static_cast<int32_t>(frames.size());
        frame.timestamp_ms = frame_timestamp(options.frame_interval_ms,
                                             static_cast<int64_t>(frames.size()),
                                             fs::path(entry).stem().string());
        frames.push_back(std::move(frame));
    }
    // A normal end of file sets only eof and fail, so only a real read failure reaches this throw.
    if (in.bad()) {
        throw std::runtime_error("cannot read list file " + list_file);
    }
    return frames;
}

}  // namespace app
