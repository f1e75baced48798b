#include "detectors/stable/stable_detector.hpp"

#include "detectors/stable/stable_region_analysis.hpp"
#include "detectors/stable/stable_video.hpp"

namespace flash {

std::vector<FlashFinding> StableFlashDetector::detect(const FrameList& frames, int32_t start, int32_t end,
                                                      const std::string& scene) const {
    const int64_t count = static_cast<int64_t>(frames.size());
    if (static_cast<int64_t>(end) - start <= 1 || start < 0 || end > count || start >= end) {
        return {};
    }
    if (is_video_scene(params_, frames, start, end)) {
        return detect_stable_video(params_, frames, start, end, scene);
    }
    return analyze_regions(params_, frames, start, end, scene);
}

}  // namespace flash
