#pragma once

#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// The analysis pipeline: similarity pass, scene segmentation, detectors, post-processing.
class ImageFlashAnalyzer {
public:
    explicit ImageFlashAnalyzer(FlashParams params) : params_(std::move(params)) {}

    // Writes similarity, prev and next into `frames`; returns sorted, merged findings with
    // times relative to video_start_timestamp.
    std::vector<FlashFinding> run(FrameList& frames) const;

private:
    FlashParams params_;
};

}  // namespace flash
