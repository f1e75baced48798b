/*
 * Checks the typed paths for each mode and turns them into files to upload with their upload
 * names. validate_input picks one validator per mode: video and sequence resolve each typed path
 * and require a regular file that is not a zip and has the right kind, while folder walks a
 * directory tree with list_folder_images. Failures become std::runtime_error or
 * std::filesystem::filesystem_error messages for the user. input_name derives a display name from
 * the same paths and the validated files.
 */
#include "client/input_validation.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "frame_names/file_kind.hpp"

namespace client {

namespace fs = std::filesystem;

namespace {

// Shared by video and sequence; the zip test comes before the kind test so a zip gets this message
// rather than a wrong-kind one.
const char* const zip_message = "ZIP not supported; extract and use folder or sequence mode";

// Byte-wise ASCII lower case: independent of the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        // Bytes outside A to Z, UTF-8 bytes included, pass unchanged, so multi-byte names are
        // never altered.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// weakly_canonical makes the path absolute and resolves links in the part that exists; a missing
// last component does not fail here, so existence is checked afterwards through query_status.
fs::path resolve(const std::string& typed, const std::string& label) {
    std::error_code ec;
    fs::path resolved;
    try {
        resolved = fs::weakly_canonical(fs::path(typed), ec);
    } catch (const std::exception&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
    }
    if (ec) {
        throw std::runtime_error(label + ": path not found or inaccessible: " + typed);
    }
    return resolved;
}

// The file's status; its absence is a status of its own, other errors are raised.
fs::file_status query_status(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A missing file comes back as a not_found status, which the callers' is_regular_file and
    // is_directory tests turn into their own messages.
    if (ec && st.type() != fs::file_type::not_found) {
        throw fs::filesystem_error("status", path, ec);
    }
    return st;
}

// The upload name is taken from the resolved path, so a link is sent under its target's name: a
// link "clip" to "movie.mp4" uploads as "movie.mp4" and passes the video test by that name.
JobInput validate_video(const std::vector<std::string>& paths) {
    if (paths.size() != 1) {
        throw std::runtime_error("video: exactly one video file path required");
    }
    const fs::path resolved = resolve(paths.front(), "video");
    if (!fs::is_regular_file(query_status(resolved))) {
        throw std::runtime_error("video: not a regular file");
    }
    const std::string name = resolved.filename().string();
    if (is_zip_name(name)) {
        throw std::runtime_error(zip_message);
    }
    if (!frame_names::is_video_file(resolved)) {
        throw std::runtime_error("video: need a video extension (e.g. .mp4)");
    }
    return JobInput{"video", {UploadFile{resolved, name}}};
}

JobInput validate_sequence(const std::vector<std::string>& paths) {
    if (paths.size() < 2) {
        throw std::runtime_error("sequence: at least two image paths required");
    }
    JobInput input{"dir_files", {}};
    // Files keep the order typed, not sorted as in folder mode.
    for (const std::string& typed : paths) {
        const fs::path resolved = resolve(typed, "sequence");
        if (!fs::is_regular_file(query_status(resolved))) {
            throw std::runtime_error("sequence: not a regular file: " + typed);
        }
        const std::string name = resolved.filename().string();
        if (is_zip_name(name)) {
            throw std::runtime_error(zip_message);
        }
        if (!frame_names::is_frame_image(resolved)) {
            throw std::runtime_error("sequence: not an image file: " + name);
        }
        input.files.push_back(UploadFile{resolved, name});
    }
    return input;
}

JobInput validate_folder(const std::vector<std::string>& paths) {
    if (paths.size() != 1) {
        throw std::runtime_error("folder: exactly one directory path required");
    }
    // The typed path is passed as is: list_folder_images resolves it itself, so its failures are
    // filesystem_error rather than the "path not found" message of the other modes.
    std::vector<UploadFile> files = list_folder_images(fs::path(paths.front()));
    if (files.size() < 2) {
        throw std::runtime_error("folder: need at least two images under directory (recursive)");
    }
    return JobInput{"dir_folder", std::move(files)};
}

// An image kept by the folder walk, or nothing.
bool is_listed_image(const fs::directory_entry& entry) {
    std::error_code ec;
    // status follows links, so a link to an image is kept and a link to a directory is not.
    const fs::file_status st = entry.status(ec);
    if (ec) {
        if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::unknown) {
            return false;  // dangling link or vanished entry
        }
        throw fs::filesystem_error("directory_entry::status", entry.path(), ec);
    }
    return fs::is_regular_file(st) && frame_names::is_frame_image(entry.path());
}

}  // namespace

bool is_zip_name(const std::string& file_name) {
    // Example: "x.Zip" has ".Zip" as its last four bytes, lowered to ".zip", so true; "zip" has
    // only three bytes, so false.
    return file_name.size() >= 4 && ascii_lower(file_name.substr(file_name.size() - 4)) == ".zip";
}

std::vector<UploadFile> list_folder_images(const fs::path& directory) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(directory, ec);
    if (ec) {
        throw fs::filesystem_error("weakly_canonical", directory, ec);
    }
    if (!fs::is_directory(query_status(root))) {
        throw std::runtime_error("folder: not a directory");
    }

    std::vector<UploadFile> files;
    // directory_options::none: links to directories are listed but not entered, and an unreadable
    // subdirectory raises an error instead of being skipped.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root,
                                   ec);
    }
    // increment(ec) sets ec instead of throwing; the loop stops at the first error and the test
    // after it raises it.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        if (is_listed_image(*it)) {
            // Named by where the entry lies in the folder, not by a link's target:
            // a link to a file elsewhere must never yield a name with "..".
            files.push_back(UploadFile{it->path(), it->path().lexically_relative(root).native()});
        }
    }
    if (ec) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", root, ec);
    }
    // Plain std::string comparison: "10.png" sorts before "9.png", and "B.png" before "a.png".
    std::sort(files.begin(), files.end(),
              [](const UploadFile& a, const UploadFile& b) { return a.upload_name < b.upload_name; });
    return files;
}

std::string input_name(const std::string& mode, const std::vector<std::string>& paths,
                       const JobInput& input) {
    // Example: "." resolves to the working directory, whose own name is used. A root such as "/"
    // has no file name and falls through.
    if (mode == "folder" && !paths.empty()) {
        // As typed it may end in "/" or be "."; resolved, it has a name of its own.
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(fs::path(paths.front()), ec);
        if (!ec && !resolved.filename().empty()) {
            return resolved.filename().string();
        }
    }
    // Otherwise the first upload name: the video's name, the first typed image's name, or the
    // first image's path relative to the folder.
    return input.files.empty() ? std::string() : input.files.front().upload_name;
}

// Exact, case-sensitive comparisons: "Video" reaches the final throw.
JobInput validate_input(const std::string& mode, const std::vector<std::string>& paths) {
    if (mode == "video") {
        return validate_video(paths);
    }
    if (mode == "sequence") {
        return validate_sequence(paths);
    }
    if (mode == "folder") {
        return validate_folder(paths);
    }
    throw std::runtime_error("mode must be video | sequence | folder");
}

}  // namespace client
