#include "detectors/stable/stable_flash_classifier.hpp"

#include <cmath>
#include <limits>

namespace flash {

namespace {

// The fixed numbers of the rules; the tunable ones are RegionModeParams.

// Similarities above 1 stand for a negative correlation (1 - m): the frames are then
// opposed, not alike, so only values up to this count as similar.
constexpr float kHighestAlikeSimilarity = 1.0f;

// The three moments (older, middle, current) over which the white rule takes the mean and
// the deviation of the frame similarities.
constexpr double kMoments = 3.0;

// A white transition starts from an area that is not near white already: an older level
// (gray, 0 to 255) above this is left out.
constexpr float kBrightestOlderLevel = 200.0f;

// An older area that is wholly one colour (share 1) is a flat picture already, not the
// start of a transition.
constexpr float kWhollyOneColour = 1.0f;

// Bound on the step between the older and middle one-colour shares. Both shares lie
// between 0 and 1, so their difference is always below 5 and this part of the rule always
// holds; it is kept as the rule was tuned.
constexpr float kPureStepBound = 5.0f;

// The middle area must be at least this much more one-coloured than the older one.
constexpr float kLeastPureRise = 0.01f;

// max / min that stay NaN when either side is NaN, so no later comparison can pass.
template <typename T>
T max_of(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<T>::quiet_NaN();
    }
    return a < b ? b : a;
}

template <typename T>
T min_of(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::numeric_limits<T>::quiet_NaN();
    }
    return b < a ? b : a;
}

// Frames from the frame under test back to the middle moment's first frame.
int32_t frames_back_to_middle(const RegionTriple& t) {
    int32_t n = 0;
    if (t.diffs == nullptr) {
        return n;
    }
    const std::vector<FrameDiff>& diffs = *t.diffs;
    int32_t d = t.current.first;
    while (d >= 0 && diffs.at(static_cast<std::size_t>(d)).frame->timestamp_ms != t.middle.first_time) {
        ++n;
        d = diffs.at(static_cast<std::size_t>(d)).prev_diff;
    }
    return n;
}

bool picture_back(const RegionTriple& t, const RegionModeParams& p) {
    return t.template_full > p.sf_scene_edge_sim &&
           max_of(t.similarity[1], t.similarity[2]) < p.sf_scene_mid_sim;
}

// Rule of a brief change of the area that neither ends mostly one-coloured nor is a shift.
bool brief_region_change(const RegionTriple& t, const RegionModeParams& p) {
    const auto& pure = t.pure;
    if (!(max_of(pure[1], pure[2]) <= p.sf_pure_mid_high)) {
        return false;
    }
    if (!(t.rect_area_ratio >= p.sf_min_rect_ratio)) {
        return false;
    }
    if (pure[0] > p.sf_rect_pure_high) {
        if (!(t.phase_middle_current <= p.sf_phase_corr_max &&
              t.older_global_pure <= p.sf_prev_global_pure_high)) {
            return false;
        }
    }
    for (std::size_t i = 1; i <= 2; ++i) {
        const bool similar = p.sf_template_mid_low < t.similarity[i] && t.similarity[i] <= kHighestAlikeSimilarity;
        if (similar && pure[i - 1] - pure[i] <= p.sf_pure_drop_max) {
            return false;
        }
    }
    if (!(max_of(t.phase_older_middle, t.phase_middle_current) <= p.sf_phase_corr_max)) {
        return false;
    }
    const int64_t limit = pure[0] > p.sf_rect_pure_hi_alt ? p.sf_flash_ms_short : p.sf_flash_ms_long;
    return t.span_ms < limit;
}

bool content_flash(const RegionTriple& t, const RegionModeParams& p) {
    const auto& s = t.similarity;
    return t.pure[0] > p.sf_content_pure_end && t.pure[2] > p.sf_content_pure_end &&
           t.pure[1] < p.sf_content_pure_mid &&
           min_of(min_of(s[0], s[1]), s[2]) < p.sf_content_template_min;
}

}  // namespace

bool is_white_transition(const RegionTriple& t, const RegionModeParams& p) {
    const auto& s = t.similarity;
    const auto& pure = t.pure;
    const auto& level = t.level;
    if (max_of(t.templ[1], t.templ[2]) > p.sf_white_mrt) {
        return false;
    }
    if (min_of(min_of(s[0], s[1]), s[2]) > p.sf_white_mts) {
        // Frame similarities that are all high must at least vary.
        const float sum = s[1] + s[0] + s[2];
        const double mean = static_cast<double>(sum) / kMoments;
        double squares = 0.0;
        for (const float v : s) {
            squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
        }
        if (std::sqrt(squares / kMoments) < p.sf_white_std_ts) {
            return false;
        }
    }
    if (pure[1] < p.sf_white_pure_mid &&
        min_of(std::fabs(pure[2] - pure[1]), std::fabs(pure[1] - pure[0])) < p.sf_white_min_rd) {
        return false;
    }
    if (max_of(max_of(pure[0], pure[1]), pure[2]) > p.sf_white_pure_max_group) {
        const float d1 = level[1] - level[0];
        const float d2 = level[2] - level[1];
        const float m = min_of(std::fabs(d2), std::fabs(d1));
        const bool same_direction = d2 * d1 > 0.0f;
        const float limit = same_direction ? p.sf_white_pd_same_dir : p.sf_white_pd_opposite;
        if (m < limit) {
            return false;
        }
        if (max_of(pure[0], pure[1]) > p.sf_white_mx01_max) {
            return false;
        }
        if (level[1] >= level[0]) {
            return false;  // the middle level must be darker than the older one
        }
        if (level[0] > kBrightestOlderLevel) {
            return false;
        }
        if (pure[0] == kWhollyOneColour) {
            return false;
        }
        // The first part always holds (see kPureStepBound): pure[1] must reach pure[0] + kLeastPureRise.
        if (std::fabs(pure[0] - pure[1]) < kPureStepBound && pure[0] + kLeastPureRise > pure[1]) {
            return false;
        }
        return true;
    }
    return max_of(pure[1], pure[2]) <= p.sf_white_pure_pair_max;
}

std::optional<FlashType> classify_region(const RegionTriple& t, const RegionModeParams& p) {
    if (frames_back_to_middle(t) > p.sf_max_lookback_frames) {
        return std::nullopt;
    }
    if (picture_back(t, p) || brief_region_change(t, p)) {
        return FlashType::stable_scene_change;
    }
    if (is_white_transition(t, p)) {
        return FlashType::stable_white_trans;
    }
    if (content_flash(t, p)) {
        return FlashType::stable_content;
    }
    return std::nullopt;
}

}  // namespace flash
