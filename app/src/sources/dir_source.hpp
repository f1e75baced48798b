#pragma once

#include <filesystem>
#include <string>

#include "sources/source_options.hpp"
#include "flash/frame_record.hpp"

namespace app {

// Whether a file of this name is read as a frame of a directory: .png .jpg .jpeg .bmp .webp
// .tif .tiff, in any letter case.
bool is_frame_image(const std::filesystem::path& path);

// Frames from the image files directly inside `directory` (see is_frame_image), in
// natural_path_less order. File-system errors are raised with
// the library's text.
flash::FrameList load_dir_frames(const std::string& directory, const SourceOptions& options);

}  // namespace app
