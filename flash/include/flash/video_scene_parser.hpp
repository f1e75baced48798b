#pragma once

#include <vector>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// Cuts the analysed frame sequence into STABLE, ANIMATOR and SPECIAL scenes.
class VideoSceneParser {
public:
    explicit VideoSceneParser(const FlashParams& params) : params_(params) {}

    std::vector<SceneSegment> parse(const FrameList& frames) const;

private:
    const FlashParams& params_;
};

}  // namespace flash
