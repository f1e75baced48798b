#pragma once

#include <cstdint>
#include <vector>

#include "pass/drop_correlations.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// Cuts the analysed frame sequence into STABLE, ANIMATOR and SPECIAL scenes.
// Keeps nothing between calls and never modifies the frames.
class VideoSceneParser {
public:
    // `known` (may be null) holds drop correlations already measured for these frames.
    explicit VideoSceneParser(const FlashParams& params, const DropCorrelations* known = nullptr)
        : params_(params), known_(known) {}

    // Scenes ordered by start; none at all for camera steps (no flash detection then).
    std::vector<SceneSegment> parse(const FrameList& frames) const;

    // Whether parse() segments by windows and so may correlate frames around large drops;
    // not for camera steps and not for steps left whole to the special detector.
    bool checks_drops() const;

    // Windowed two-state segmentation; `offset` is added to every start and end.
    std::vector<SceneSegment> segment_frames(const FrameList& frames, int32_t offset) const;

    // Splits at the first frame whose similarity falls below lock_split_similarity and
    // segments both parts on their own.
    std::vector<SceneSegment> split_lock_special(const FrameList& frames) const;

private:
    bool is_special_step() const;

    const FlashParams& params_;
    const DropCorrelations* known_;
};

// Absorbs short scenes (ANIMATOR under 5 frames, STABLE under 2) together with their
// successor into the preceding scene.
std::vector<SceneSegment> merge_short_scenes(const std::vector<SceneSegment>& raw);

}  // namespace flash
