/*
 * Adapts the full-frame flash search to the detector interface. When switched on and the scene
 * lies within the frames, each flash becomes a finding from its first frame to the frame after it.
 */
#include "detectors/full_frame/full_frame_detector.hpp"

#include "detectors/full_frame/full_frame_flashes.hpp"

namespace flash {

std::vector<FlashFinding> FullFrameFlashDetector::detect(const SceneView& scene, FrameStore&) const {
    if (!params_.full_frame_flash || !scene.holds(1)) {
        return {};
    }
    std::vector<FlashFinding> findings;
    for (const FullFrameFlash& f :
         detect_full_frame_flashes(scene.measured.summaries(), scene.frames, scene.start, scene.end, params_)) {
        findings.push_back(scene.finding(scene[f.first], scene[f.after], FlashType::full_frame_flash));
    }
    return findings;
}

}  // namespace flash
