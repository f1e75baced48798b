#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace frame_names {

// Extensions, lower case with their dot, of the files read as frame images of a directory
// or list, and of the files taken as a recording.
inline constexpr std::array<std::string_view, 7> image_extensions = {".png",  ".jpg", ".jpeg", ".bmp",
                                                                     ".webp", ".tif", ".tiff"};
inline constexpr std::array<std::string_view, 6> video_extensions = {".mp4", ".webm", ".mov",
                                                                     ".mkv", ".avi",  ".m4v"};

// The path's extension in ASCII lower case (independent of the locale); "" for none, and a
// dot file such as ".png" has none.
std::string lower_extension(const std::filesystem::path& path);

// Whether the path's extension, in any letter case, is one of the lists above.
bool is_frame_image(const std::filesystem::path& path);
bool is_video_file(const std::filesystem::path& path);

}  // namespace frame_names
