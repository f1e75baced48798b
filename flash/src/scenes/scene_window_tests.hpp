#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "frames/frame_store.hpp"
#include "metrics/drop_check.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// A run of consecutive frames W[0] … W[size-1] inside a frame vector (at most
// kSceneWindowFrames during segmentation). It only views the records; the vector must outlive it.
struct FrameWindow {
    const FrameRecord* first = nullptr;
    std::size_t size = 0;

    const FrameRecord& operator[](std::size_t k) const { return first[k]; }
};

// Stable-end test on window W whose first frame has index d: -1, or d + k where the
// ANIMATOR scene should begin. The drop check takes the correlation the similarity pass
// measured when `measured` has one, and computes it from the gray frames of `store`
// otherwise.
int32_t detect_stable_end(const FrameWindow& window, int32_t d, const PassMeasurements& measured,
                          FrameStore& store);

// Animation-end test: -1, or d + k where the picture has settled into a STABLE scene.
int32_t detect_animation_end(const SegmentationParams& params, const FrameWindow& window, int32_t d);

// Long-stable check on the window's timestamps and similarities: -1 for none, otherwise
// a value of 0 or more.
int32_t detect_long_stable(const SegmentationParams& params, const std::vector<int64_t>& times,
                           const std::vector<float>& similarities);

}  // namespace flash
