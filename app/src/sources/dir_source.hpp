#pragma once

#include <filesystem>
#include <string>

#include "sources/source_options.hpp"
#include "flash/frame_record.hpp"

namespace app {

// Frames from the image files directly inside `directory` (frame_names::is_frame_image), in
// frame_names::natural_path_less order. File-system errors are raised with
// the library's text.
flash::FrameList load_dir_frames(const std::string& directory, const SourceOptions& options);

}  // namespace app
