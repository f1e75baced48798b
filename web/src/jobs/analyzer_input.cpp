/*
 * Turns a job's stored uploads into the analyzer's input under work_dir/frames: one video file, a
 * list file of frames in upload order, or one flat directory whose names sort in folder order.
 * Each upload reaches its frame name by a hard link, or by a copy where linking fails, and labels
 * maps each frame path back to the upload name. List frame names start with the timestamp read
 * from the upload name's stem; folder frame names start with an order code from folder_order.
 */
#include "jobs/analyzer_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "frame_names/file_kind.hpp"
#include "frame_names/natural_path_order.hpp"
#include "frame_names/stem_timestamp.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

std::string video_extension(const std::string& name) {
    return frame_names::is_video_file(name) ? frame_names::lower_extension(name) : ".bin";
}

// An image keeps its extension (the analyzer reads frames by it); anything else gets one
// that the analyzer does not read.
std::string image_extension(const std::string& name) {
    return frame_names::is_frame_image(name) ? frame_names::lower_extension(name) : ".dat";
}

int64_t stem_timestamp(const std::string& name) {
    return frame_names::frame_timestamp_from_stem(fs::path(name).stem().string());
}

// Fixed-width letters a..z: byte order of the codes is the order of the numbers, and a
// field of letters compares as bytes in the analyzer's natural order.
std::string order_code(std::size_t rank, std::size_t count) {
    // Width grows until 26^width covers count. For count 27, span 26 < 27 gives width 2, and 676
    // ends the loop; a count of 0 or 1 still gets one letter.
    std::size_t width = 1;
    for (std::size_t span = 26; span < count; span *= 26) {
        ++width;
    }
    std::string code(width, 'a');
    // Writes rank in base 26 from the last letter back, so with width 2 rank 27 becomes "bb" and
    // rank 0 becomes "aa". All codes of one call share the width, which keeps byte order equal to
    // numeric order.
    for (std::size_t i = width; i-- > 0;) {
        code[i] = static_cast<char>('a' + rank % 26);
        rank /= 26;
    }
    return code;
}

void link_or_copy(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    // The error-code form does not throw, so a failed link, such as one to another filesystem,
    // falls through to a copy; copy_file throws filesystem_error if that fails too.
    fs::create_hard_link(target, link, ec);
    if (ec) {
        fs::copy_file(target, link);
    }
}

bool natural_less(const std::string& a, const std::string& b) {
    return frame_names::natural_path_less(fs::path(a), fs::path(b));
}

// Directory components of a relative upload name ("a/b/c.png" -> a, b) and its file name.
struct FolderEntry {
    std::vector<std::string> dirs;
    std::string file;
};

FolderEntry split_folder_name(const std::string& name) {
    FolderEntry entry;
    std::size_t begin = 0;
    // Every slash closes a component, so a leading or doubled slash yields an empty directory
    // name, and a name without slashes has no directories.
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', begin)) {
        entry.dirs.push_back(name.substr(begin, slash - begin));
        begin = slash + 1;
    }
    entry.file = name.substr(begin);
    return entry;
}

bool folder_entry_less(const FolderEntry& a, const FolderEntry& b) {
    // Shared leading directories are compared one by one. A pair that is neither less nor greater
    // in natural order counts as equal, and the next pair decides.
    const std::size_t common = std::min(a.dirs.size(), b.dirs.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (natural_less(a.dirs[i], b.dirs[i])) {
            return true;
        }
        if (natural_less(b.dirs[i], a.dirs[i])) {
            return false;
        }
    }
    if (a.dirs.size() != b.dirs.size()) {
        return a.dirs.size() < b.dirs.size();  // a directory's own images first
    }
    return natural_less(a.file, b.file);
}

}  // namespace

std::vector<std::size_t> folder_order(const std::vector<std::string>& names) {
    std::vector<FolderEntry> entries;
    entries.reserve(names.size());
    for (const std::string& name : names) {
        entries.push_back(split_folder_name(name));
    }
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable: equal names keep their upload order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return folder_entry_less(entries[a], entries[b]);
    });
    return order;
}

AnalyzerInput prepare_analyzer_input(const std::string& input_kind,
                                     const std::vector<std::string>& upload_names,
                                     const std::vector<fs::path>& uploads, const fs::path& work_dir) {
    if (upload_names.size() != uploads.size()) {
        throw std::invalid_argument("upload names and files differ in number");
    }
    AnalyzerInput input;
    const fs::path frames = work_dir / "frames";
    fs::create_directory(frames);
    if (input_kind == "video") {
        if (uploads.size() != 1) {
            throw std::invalid_argument("a video job has exactly one file");
        }
        input.type = "video";
        input.input = frames / ("video" + video_extension(upload_names[0]));
        link_or_copy(uploads[0], input.input);
        return input;
    }
    if (input_kind == "dir_files") {
        input.type = "list";
        input.input = work_dir / "frames.txt";
        std::string list;
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            const std::string& name = upload_names[i];
            // The upload index after the timestamp keeps names distinct when two uploads carry the
            // same timestamp, e.g. 1500_0 and 1500_1.
            const fs::path frame = frames / (std::to_string(stem_timestamp(name)) + "_" + std::to_string(i) +
                                             image_extension(name));
            link_or_copy(uploads[i], frame);
            list += frame.string() + "\n";
            input.labels[frame.string()] = name;
        }
        // A failed open, a short write or a failed close each end in filesystem_error built from
        // the current errno.
        FILE* file = std::fopen(input.input.c_str(), "wb");
        if (file == nullptr || std::fwrite(list.data(), 1, list.size(), file) != list.size() ||
            std::fclose(file) != 0) {
            throw fs::filesystem_error("cannot write the frame list", input.input,
                                       std::error_code(errno, std::generic_category()));
        }
        return input;
    }
    if (input_kind == "dir_folder") {
        input.type = "dir";
        input.input = frames;
        const std::vector<std::size_t> order = folder_order(upload_names);
        // Ranks follow the sorted order, so each name's code prefix carries its position, and
        // listing the flat directory by name gives the folder order back.
        for (std::size_t rank = 0; rank < order.size(); ++rank) {
            const std::size_t i = order[rank];
            const std::string& name = upload_names[i];
            const fs::path frame = frames / (order_code(rank, order.size()) + "_" +
                                             std::to_string(stem_timestamp(name)) +
                                             image_extension(name));
            link_or_copy(uploads[i], frame);
            input.labels[frame.string()] = name;
        }
        return input;
    }
    throw std::invalid_argument("unknown input kind '" + input_kind + "'");
}

}  // namespace web
