#pragma once

#include <utility>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds flashes inside one STABLE scene: video-scene mode ("stable_video") when the scene
// looks like a video playing in a still frame, region mode otherwise.
class StableFlashDetector : public FlashDetector {
public:
    // `stable_ratio`: segmentation's floor for a still frame, which region mode shares;
    // `rule`: how region mode reads an exact match; `video_playback`: the step declares a
    // playing video.
    StableFlashDetector(VideoModeParams video, RegionModeParams region, double stable_ratio, SimilarityParams rule,
                        bool video_playback)
        : video_(std::move(video)), region_(std::move(region)), stable_ratio_(stable_ratio), rule_(rule),
          video_playback_(video_playback) {}

    bool takes(SceneType type) const override { return type == SceneType::STABLE; }
    std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const override;

private:
    VideoModeParams video_;
    RegionModeParams region_;
    double stable_ratio_;
    SimilarityParams rule_;
    bool video_playback_;
};

}  // namespace flash
