#pragma once

#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "frames/frame_store.hpp"

// Video-scene mode of the stable detector: a video playing inside a still screen.
namespace flash {

// true when the scene is declared as video playback (`video_playback`) or changes at a
// steady video-like rate. Reads only the stored similarities and timestamps.
bool is_video_scene(const VideoModeParams& params, bool video_playback, const SceneView& scene);

// "stable_video" findings for neighbouring low-similarity frames of the scene that are
// close in time or next to a nearly single-coloured frame, in pair order.
std::vector<FlashFinding> detect_stable_video(const VideoModeParams& params, const SceneView& scene,
                                              FrameStore& store);

}  // namespace flash
