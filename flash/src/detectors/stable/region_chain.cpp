/*
 * Builds and measures the chain of moments that region mode compares for one changed rectangle.
 * build_chain lists positions in the scene's FrameDiff list newest first (the current frame, the
 * selected history entries, then a tail back to the last non-still frame) and stamps their times.
 * measure_chain then fills each moment's measures over the rectangle from images the FrameStore
 * gives.
 */
#include "detectors/stable/region_chain.hpp"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "detectors/stable/region_crop.hpp"

namespace flash {

namespace {

const FrameRecord& frame_at(const std::vector<FrameDiff>& diffs, int32_t position) {
    return *diffs.at(static_cast<std::size_t>(position)).frame;
}

// Gray image decoded from the colour file: the one-colour measure follows the colour
// decoder's conversion, not the gray decoder's.
cv::Mat gray_from_color(const FrameRecord& frame, FrameStore& store) {
    const cv::Mat color = store.color(frame);
    if (color.empty()) {
        return color;
    }
    cv::Mat gray;
    cv::cvtColor(color, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

}  // namespace

std::vector<ChainEntry> build_chain(RegionHistory& history, const std::vector<FrameDiff>& diffs, int32_t current,
                                    const DiffRect& rect, double error_iou, float still) {
    std::vector<ChainEntry> chain;
    // The current moment pairs the current frame with itself.
    chain.push_back({current, current});
    const std::vector<HistoryEntry> selected = select_history(history, diffs, current, rect, error_iou);
    // select_history returns oldest first, so walking it backwards keeps the chain newest first.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        ChainEntry e;
        e.first = it->last;
        e.second = it->origin;
        chain.push_back(e);
    }
    // The tail starts at the frame before the oldest moment; at the scene's first frame this is -1
    // and no tail is added.
    const int32_t q = diffs.at(static_cast<std::size_t>(chain.back().second)).prev_diff;
    for (int32_t r = q; r >= 0; r = diffs.at(static_cast<std::size_t>(r)).prev_diff) {
        const FrameRecord& f = frame_at(diffs, r);
        // The negated test also stops at a NaN similarity; a walk that reaches -1 without stopping
        // adds no tail.
        if (!(f.similarity > still) || f.timestamp_ms == history.first_timestamp) {
            ChainEntry tail;
            tail.first = q;
            tail.second = r;
            chain.push_back(tail);
            break;
        }
    }
    for (ChainEntry& e : chain) {
        e.first_time = frame_at(diffs, e.first).timestamp_ms;
        e.second_time = frame_at(diffs, e.second).timestamp_ms;
    }
    return chain;
}

bool measure_chain(std::vector<ChainEntry>& chain, const std::vector<FrameDiff>& diffs, const DiffRect& rect,
                   const SimilarityParams& rule, FrameStore& store) {
    const float area = static_cast<float>(std::max(rect.width * rect.height, 1.0));
    // Each pair is chain[k-1], the newer moment, and chain[k]. The newer one gets templ; the older
    // one gets change, the share of pixels differing by more than 3 levels, so 25 of a 10 x 10
    // area gives 0.25. The last entry keeps templ 1 and the first keeps change 0.
    for (std::size_t k = 1; k < chain.size(); ++k) {
        const cv::Mat earlier = store.gray(frame_at(diffs, chain[k - 1].first));
        const cv::Mat later = store.gray(frame_at(diffs, chain[k].first));
        if (earlier.empty() || later.empty()) {
            return false;
        }
        const cv::Mat a = crop_to_rect(earlier, rect);
        const cv::Mat b = crop_to_rect(later, rect);
        chain[k - 1].templ = template_similarity(a, b, rule.exact_match_as_change);
        cv::Mat d;
        cv::absdiff(a, b, d);
        chain[k].change = static_cast<float>(cv::countNonZero(d > 3)) / area;
    }
    for (ChainEntry& e : chain) {
        const PureColor pc = most_common_color_ratio_gray(
            crop_to_rect(gray_from_color(frame_at(diffs, e.first), store), rect), 1);
        e.pure = pc.ratio;
        e.level = static_cast<float>(pc.level);
    }
    return true;
}

}  // namespace flash
