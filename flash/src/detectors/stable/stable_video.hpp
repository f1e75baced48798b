#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

// Video-scene mode of the stable detector: a video playing inside a still screen.
namespace flash {

// true when the scene [start, end) is declared as video playback or changes at a steady
// video-like rate. Reads only the stored similarities and timestamps.
bool is_video_scene(const FlashParams& params, const FrameList& frames, int32_t start, int32_t end);

// "stable_video" findings for neighbouring low-similarity frames of the scene that are
// close in time or next to a nearly single-coloured frame, in pair order.
std::vector<FlashFinding> detect_stable_video(const FlashParams& params, const FrameList& frames,
                                              int32_t start, int32_t end, const std::string& scene);

}  // namespace flash
