#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace flash {

// Hears the colour picture of every frame a feed delivers, during the similarity pass: as
// the frame is decoded, or in the frame's side task. Measures that need colour take what
// they need here, so colour frames are never kept.
class ColourObserver {
public:
    virtual ~ColourObserver() = default;

    // The BGR picture (what cv::imread(file, cv::IMREAD_COLOR) gives for the frame's file)
    // of the frame at `position` in the run; empty when it cannot be decoded. Called once
    // per frame, from any worker, for different frames at the same time.
    virtual void observe(int32_t position, const cv::Mat& bgr) = 0;

    // The frame at `position` shows exactly the picture of the frame before it, which is
    // (or will be) observed or repeated in its turn. Called instead of observe for that frame.
    virtual void observe_repeat(int32_t position) = 0;
};

}  // namespace flash
