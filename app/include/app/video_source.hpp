#pragma once

#include <string>

#include "app/frame_directory.hpp"
#include "app/source_options.hpp"
#include "flash/frame_record.hpp"

namespace app {

// Decodes every frame of `video_file`, writes frame i to `frame_dir` as
// "glimscan_f_<i>.png" and labels it "video:frame=<i>"; timestamps follow from --fps when
// above 0, else the container's rate, else 30 frames per second. A video that does not open
// gives no frames; a frame that cannot be written raises an error.
flash::FrameList load_video_frames(const std::string& video_file, const SourceOptions& options,
                                   const FrameDirectory& frame_dir);

}  // namespace app
