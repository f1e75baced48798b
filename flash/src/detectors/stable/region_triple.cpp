/*
 * Gathers what the stable classifier reads about one rectangle at three chain moments into a
 * RegionTriple. Per-moment values are copied from the measured chain entries, while the frame
 * similarity comes from each moment's second frame. The whole-frame purity, area share, phase
 * responses of the cropped area and full-frame template similarity are computed here from gray
 * frames.
 */
#include "detectors/stable/region_triple.hpp"

#include "detectors/stable/region_crop.hpp"

namespace flash {

namespace {

const FrameRecord& frame_at(const std::vector<FrameDiff>& diffs, int32_t position) {
    return *diffs.at(static_cast<std::size_t>(position)).frame;
}

cv::Mat float_crop(const cv::Mat& gray, const DiffRect& rect) {
    cv::Mat out;
    // phase_shift gets float copies; scale 1 and offset 0 keep the gray values.
    crop_to_rect(gray, rect).convertTo(out, CV_32F, 1.0, 0.0);
    return out;
}

// Phase correlation needs equal sizes and at least 2 x 2 pixels; otherwise no shift is seen.
double phase_response(const cv::Mat& a, const cv::Mat& b, FrameStore& store) {
    // Crops from frames of different sizes can differ in size, and a single-pixel crop fails the 2
    // x 2 test.
    if (a.size() != b.size() || a.rows < 2 || a.cols < 2) {
        return 0.0;
    }
    return store.phase_shift(a, b).response;
}

}  // namespace

RegionTriple make_triple(const ChainEntry& older, const ChainEntry& middle, const ChainEntry& current,
                         const DiffRect& rect, const std::vector<FrameDiff>& diffs, const SimilarityParams& rule,
                         FrameStore& store) {
    RegionTriple t;
    t.older = older;
    t.middle = middle;
    t.current = current;
    t.diffs = &diffs;
    t.rect = rect;
    // The span runs from the middle moment's first frame to the current moment's second frame.
    t.span_ms = current.second_time - middle.first_time;
    const std::array<const ChainEntry*, 3> moments{&older, &middle, &current};
    for (std::size_t i = 0; i < moments.size(); ++i) {
        t.similarity[i] = frame_at(diffs, moments[i]->second).similarity;
        t.templ[i] = moments[i]->templ;
        t.level[i] = moments[i]->level;
        t.pure[i] = moments[i]->pure;
    }
    const cv::Mat go = store.gray(frame_at(diffs, older.first));
    const cv::Mat gm = store.gray(frame_at(diffs, middle.first));
    const cv::Mat gc = store.gray(frame_at(diffs, current.first));
    t.older_global_pure = most_common_color_ratio_gray(go, 1).ratio;
    const double pixels = static_cast<double>(go.total());
    // Share of the older frame's pixels that the rectangle covers.
    t.rect_area_ratio = round_to_decimals(rect.width * rect.height / pixels, 3);
    const cv::Mat fo = float_crop(go, rect);
    const cv::Mat fm = float_crop(gm, rect);
    const cv::Mat fc = float_crop(gc, rect);
    t.phase_older_middle = phase_response(fo, fm, store);
    t.phase_middle_current = phase_response(fm, fc, store);
    t.template_full = static_cast<double>(template_similarity(go, gc, rule.exact_match_as_change));
    return t;
}

}  // namespace flash
