#include "scenes/scene_window_tests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>

#include "metrics/drop_check.hpp"
#include "metrics/flash_math.hpp"

namespace flash {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Stable-end test.
// Fewer frames than this cannot show the start of a motion.
constexpr std::size_t kStableEndMinFrames = 8;
// A drop that correlates at least this well is the same picture moved, not a new one.
constexpr double kDropSamePicture = 0.6;
// A shift within this many degrees of an axis is a scroll or a swipe.
constexpr double kDropAxisDegrees = 2.0;
// The frames that set the window's reference level.
constexpr std::size_t kReferenceFrames = 5;
// The stable level is the reference's median lowered by a margin, kept within these bounds.
constexpr double kStableLevelMargin = 0.02;
constexpr double kStableLevelFloor = 0.7;
constexpr double kStableLevelCeiling = 0.95;
// "Low": most of the window below the stable level, or nearly all of it below 0.8.
constexpr double kLowShare = 0.7;
constexpr double kClearlyLow = 0.8;
constexpr double kClearlyLowShare = 0.9;
// Similarity change per second of a falling or (from a perfect match) rising picture.
constexpr double kFallingSlope = -0.5;
constexpr double kJumpSlope = 0.5;
// Near-perfect matches in a window that still varies.
constexpr float kNearPerfect = 0.95f;
constexpr double kNearPerfectShareMax = 0.3;
constexpr double kVariedDeviation = 0.001;
// A jump start: a perfect match followed by a clear change.
constexpr float kJumpSecond = 0.9f;
// Fast frames (under 17 ms apart on average) with a quickly rising similarity.
constexpr double kFastFrameSeconds = 0.017;
constexpr double kFastRisingSlope = 1.0;
// The first frame below this differs from its predecessor and opens the motion.
constexpr float kUnchanged = 0.99f;

// Animation-end test.
// The settled level is the reference's median raised by a margin, within these bounds.
constexpr double kSettledLevelMargin = 0.005;
constexpr double kSettledLevelFloor = 0.9;
constexpr double kSettledLevelCeiling = 0.95;
constexpr double kSettledShare = 0.8;
// Similarity change per millisecond of a flat window, and the deviation of a calm one.
constexpr double kFlatSlope = 0.01;
constexpr double kCalmDeviation = 0.02;
// The first frame above this has settled.
constexpr float kSettled = 0.98f;

// Long-stable check: frames further apart than this are too slow for an animation.
constexpr int64_t kAnimationMaxGapMs = 30;

std::vector<float> similarities_of(const FrameWindow& w) {
    std::vector<float> s(w.size);
    for (std::size_t k = 0; k < w.size; ++k) {
        s[k] = w[k].similarity;
    }
    return s;
}

std::vector<int64_t> times_of(const FrameWindow& w) {
    std::vector<int64_t> t(w.size);
    for (std::size_t k = 0; k < w.size; ++k) {
        t[k] = w[k].timestamp_ms;
    }
    return t;
}

// Smallest gap between neighbouring timestamps; callers pass at least two values.
int64_t smallest_gap(const std::vector<int64_t>& t) {
    int64_t gap = std::numeric_limits<int64_t>::max();
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
        gap = std::min(gap, t[k + 1] - t[k]);
    }
    return gap;
}

template <typename Pred>
double fraction(const std::vector<float>& values, Pred pred) {
    const auto count = std::count_if(values.begin(), values.end(), pred);
    return static_cast<double>(count) / static_cast<double>(values.size());
}

// Element at position count/2 of the first `count` values after a partial sort: the
// middle value, or the upper middle one for an even count.
double partial_median(const std::vector<float>& s, std::size_t count) {
    std::vector<float> head(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(count));
    const auto mid = head.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(head.begin(), mid, head.end());
    return *mid;
}

// First position of the value a compare-less-than ordering puts first.
template <typename Better>
std::size_t first_best(const std::vector<float>& v, Better better) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < v.size(); ++k) {
        if (better(v[k], v[best])) {
            best = k;
        }
    }
    return best;
}

// true when the fall between W[m] and W[m+1] is neither a strong phase correlation nor a
// shift along an axis: such a fall does not end the stable scene. The status bar area is
// left out of the comparison.
bool drop_is_unrelated_change(const FrameRecord& a, const FrameRecord& b, const PassMeasurements& measured,
                              FrameStore& store) {
    std::optional<PhaseShift> shift = measured.drop_correlation(a, b);
    if (!shift) {
        shift = drop_phase_shift(store.gray(a), store.gray(b),
                                 [&store](const cv::Mat& x, const cv::Mat& y) { return store.phase_shift(x, y); });
    }
    if (!shift) {
        return false;  // too small for the check, or frames of different size
    }
    // fmod keeps the sign of the angle.
    const double u = std::fmod(std::atan2(shift->dy, shift->dx) * 180.0 / kPi, 90.0);
    return shift->response < kDropSamePicture && std::min(std::fabs(90.0 - u), std::fabs(u)) > kDropAxisDegrees;
}

}  // namespace

int32_t detect_stable_end(const FrameWindow& window, int32_t d, const PassMeasurements& measured,
                          FrameStore& store) {
    const std::size_t w = window.size;
    if (w < kStableEndMinFrames) {
        return -1;
    }
    const std::vector<int64_t> t = times_of(window);
    if (smallest_gap(t) > kStableEndMaxGapMs) {
        return -1;
    }
    const std::vector<float> s = similarities_of(window);

    std::vector<float> drops(w - 1);
    for (std::size_t k = 0; k + 1 < w; ++k) {
        drops[k] = s[k + 1] - s[k];
    }
    const std::size_t m = first_best(drops, [](float x, float y) { return x < y; });
    if (is_large_drop(s[m], s[m + 1]) && drop_is_unrelated_change(window[m], window[m + 1], measured, store)) {
        return -1;
    }

    const double median = partial_median(s, kReferenceFrames);
    double thr = median - kStableLevelMargin > kStableLevelFloor ? median - kStableLevelMargin : kStableLevelFloor;
    thr = std::min(thr, kStableLevelCeiling);

    const std::vector<float> f = median3_filter(s);
    std::vector<double> ts(w);
    for (std::size_t k = 0; k < w; ++k) {
        ts[k] = static_cast<double>(t[k]) / 1000.0;
    }
    const double slope = theil_sen_slope(ts, f);

    bool low = fraction(f, [thr](float v) { return v < thr; }) >= kLowShare;
    if (!low) {
        low = fraction(f, [](float v) { return v < kClearlyLow; }) >= kClearlyLowShare;
    }
    const bool falling = slope < kFallingSlope;
    const bool varied =
        fraction(f, [](float v) { return v > kNearPerfect; }) <= kNearPerfectShareMax && stddev_of(f) > kVariedDeviation;
    const bool jump_start = s[0] == 1.0f && s[1] < kJumpSecond && slope > kJumpSlope;
    std::vector<double> gaps(w - 1);
    for (std::size_t k = 0; k + 1 < w; ++k) {
        gaps[k] = ts[k + 1] - ts[k];
    }
    const bool fast_rising = mean_of(gaps) < kFastFrameSeconds && slope > kFastRisingSlope;

    if (!((low || falling || jump_start || fast_rising) && varied)) {
        return -1;
    }
    const auto changed = std::find_if(s.begin(), s.end(), [](float v) { return v < kUnchanged; });
    const std::size_t k = changed != s.end() ? static_cast<std::size_t>(changed - s.begin())
                                             : first_best(f, [](float x, float y) { return x < y; });
    return d + static_cast<int32_t>(k);
}

int32_t detect_animation_end(const SegmentationParams& params, const FrameWindow& window, int32_t d) {
    const std::size_t w = window.size;
    const std::vector<int64_t> t = times_of(window);
    const std::vector<float> s = similarities_of(window);
    if (detect_long_stable(params, t, s) != -1) {
        return d;
    }
    if (w == 0) {
        return -1;
    }

    const double median = partial_median(s, std::min<std::size_t>(w, kReferenceFrames));
    double thr = median + kSettledLevelMargin > kSettledLevelFloor ? median + kSettledLevelMargin : kSettledLevelFloor;
    thr = std::min(thr, kSettledLevelCeiling);

    const std::vector<float> f = median3_filter(s);
    const std::vector<double> tms(t.begin(), t.end());
    const double slope = theil_sen_slope(tms, f);

    const bool high = fraction(f, [thr](float v) { return v > thr; }) >= kSettledShare;
    const bool flat = std::fabs(slope) < kFlatSlope;
    const bool calm = high && stddev_of(f) < kCalmDeviation;
    if (!(high && (flat || calm))) {
        return -1;
    }
    const auto settled = std::find_if(f.begin(), f.end(), [](float v) { return v > kSettled; });
    const std::size_t j = settled != f.end() ? static_cast<std::size_t>(settled - f.begin())
                                             : first_best(f, [](float x, float y) { return x > y; });
    return d + static_cast<int32_t>(j);
}

int32_t detect_long_stable(const SegmentationParams& params, const std::vector<int64_t>& times,
                           const std::vector<float>& similarities) {
    const float x = narrow(params.stable_ratio);
    if (std::none_of(similarities.begin(), similarities.end(), [x](float v) { return v > x; })) {
        return -1;
    }
    const std::size_t w = similarities.size();
    if (w < 2 || times.size() != w) {
        return -1;
    }
    std::size_t i = w - 1;
    for (std::size_t k = 1; k < w; ++k) {
        if (similarities[k] < x) {
            i = k;
            break;
        }
    }
    if (smallest_gap(times) > kAnimationMaxGapMs) {
        return 0;
    }
    if (times[i] - times[0] > params.vsp_max_stable_time_ms) {
        return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace flash
