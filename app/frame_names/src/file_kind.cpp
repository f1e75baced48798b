/*
 * Classifies a path as a frame image or a recording by its extension. Both checks lower-case the
 * extension once and look it up in the matching fixed list, so ".PNG" and ".png" match alike.
 */
#include "frame_names/file_kind.hpp"

#include <algorithm>

namespace frame_names {

namespace {

// The template parameter N lets one helper take both lists, though they differ in length.
template <std::size_t N>
bool listed(const std::filesystem::path& path, const std::array<std::string_view, N>& list) {
    const std::string ext = lower_extension(path);
    return std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

std::string lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return ext;
}

bool is_frame_image(const std::filesystem::path& path) { return listed(path, image_extensions); }

bool is_video_file(const std::filesystem::path& path) { return listed(path, video_extensions); }

}  // namespace frame_names
