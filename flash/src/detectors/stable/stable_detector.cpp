/*
 * Runs video-scene mode on a STABLE scene that is_video_scene accepts and region analysis on any
 * other, returning nothing when scene.holds(2) fails.
 */
#include "detectors/stable/stable_detector.hpp"

#include "detectors/stable/stable_region_analysis.hpp"
#include "detectors/stable/stable_video.hpp"

namespace flash {

std::vector<FlashFinding> StableFlashDetector::detect(const SceneView& scene, FrameStore& store) const {
    if (!scene.holds(2)) {
        return {};
    }
    if (is_video_scene(video_, video_playback_, scene)) {
        return detect_stable_video(video_, scene, store);
    }
    return analyze_regions(region_, stable_ratio_, rule_, scene, store);
}

}  // namespace flash
