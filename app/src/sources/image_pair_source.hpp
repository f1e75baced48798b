#pragma once

#include <string>

#include "flash/frame_record.hpp"

namespace app {

// Two frames, the paths exactly as given; timestamps from the stems, the second forced
// after the first. Neither file is examined.
flash::FrameList load_image_pair_frames(const std::string& prev_path,
                                        const std::string& next_path);

}  // namespace app
