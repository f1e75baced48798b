#include "detectors/stable/region_reach.hpp"

#include <cmath>
#include <optional>

namespace flash {

bool region_mode_cannot_report(const RegionModeParams& params, const PassMeasurements& measured, const FrameList& frames,
                               int32_t start, int32_t end) {
    const double largest_small = params.stable_max_rect_area_ratio;
    const double smallest_kept = params.rect_min_area_ratio;
    // A NaN limit for small changes admits none; a NaN filter limit keeps every rectangle.
    const bool shares_exclude = std::isnan(largest_small) || largest_small <= smallest_kept;
    if (!shares_exclude || start < 0 || end <= start ||
        static_cast<std::size_t>(end) > frames.size()) {
        return false;
    }
    const std::optional<cv::Size> first = measured.size_of(frames[static_cast<std::size_t>(start)]);
    if (!first) {
        return false;
    }
    std::optional<cv::Size> prev = first;
    for (int32_t i = start + 1; i < end; ++i) {
        const std::optional<cv::Size> cur = measured.size_of(frames[static_cast<std::size_t>(i)]);
        if (!cur) {
            return false;
        }
        // Only a pair of decodable frames of one size has rectangles; their share of the
        // scene's area equals their share of their own frame when the sizes agree. An
        // undecodable first frame makes every share infinite, which is never small.
        const bool has_rects = !cur->empty() && *cur == *prev;
        if (has_rects && !first->empty() && *cur != *first) {
            return false;
        }
        prev = cur;
    }
    return true;
}

}  // namespace flash
