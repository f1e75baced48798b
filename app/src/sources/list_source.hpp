#pragma once

#include <string>

#include "sources/source_options.hpp"
#include "flash/frame_record.hpp"

namespace app {

// Frames from a text file of image paths, one a line, in file order. Trailing "\r", "\n"
// and spaces and leading spaces are removed; empty lines and "#" comments are skipped, and so
// are paths where nothing exists. A list file that does not open gives no frames.
flash::FrameList load_list_frames(const std::string& list_file, const SourceOptions& options);

}  // namespace app
