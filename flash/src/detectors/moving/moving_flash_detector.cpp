/*
 * Adapts the moving-content flash search to the detector interface. When switched on and the scene
 * is in range, each flash becomes a finding spanning its run.
 */
#include "detectors/moving/moving_flash_detector.hpp"

#include "detectors/moving/moving_flashes.hpp"

namespace flash {

std::vector<FlashFinding> MovingFlashDetector::detect(const SceneView& scene, FrameStore&) const {
    if (!params_.moving_flash || !scene.holds(1)) {
        return {};
    }
    std::vector<FlashFinding> findings;
    for (const MovingFlash& f :
         detect_moving_flashes(scene.measured.motions(), scene.frames, scene.start, scene.end, params_)) {
        FlashFinding finding = scene.finding(scene[f.first], scene[f.after], FlashType::moving_content_flash);
        // The area is the pixel rectangle enclosing every cell found to flash with the same return
        // frame.
        finding.changed_area = f.area;
        findings.push_back(std::move(finding));
    }
    return findings;
}

}  // namespace flash
