#pragma once

#include <cstdint>
#include <vector>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "records/step_profile.hpp"

namespace flash {

// Cuts the analysed frame sequence into STABLE, ANIMATOR and SPECIAL scenes.
// Keeps nothing between calls and never modifies the frames; reads the drop correlations
// the pass measured from `measured` and gray frames through `store`.
class VideoSceneParser {
public:
    VideoSceneParser(const SegmentationParams& params, const StepProfile& profile, const PassMeasurements& measured,
                     FrameStore& store)
        : params_(params), profile_(profile), measured_(measured), store_(store) {}

    // Scenes ordered by start; none at all for camera steps (no flash detection then).
    std::vector<SceneSegment> parse(const FrameList& frames) const;

    // Windowed two-state segmentation; `offset` is added to every start and end.
    std::vector<SceneSegment> segment_frames(const FrameList& frames, int32_t offset) const;

    // Splits at the first frame whose similarity falls below lock_split_similarity and
    // segments both parts on their own.
    std::vector<SceneSegment> split_lock_special(const FrameList& frames) const;

private:
    const SegmentationParams& params_;
    const StepProfile& profile_;
    const PassMeasurements& measured_;
    FrameStore& store_;
};

// Absorbs short scenes (ANIMATOR under 5 frames, STABLE under 2) together with their
// successor into the preceding scene.
std::vector<SceneSegment> merge_short_scenes(const std::vector<SceneSegment>& raw);

}  // namespace flash
