/*
 * Runs the stable detector's region mode over one scene. It first builds gray diffs between
 * neighbouring frames, then walks the frames in order while keeping a history of earlier changed
 * rectangles. A frame that stays similar enough and whose largest rectangle is small has each
 * rectangle passed to check_region. check_region chains that rectangle back through the history,
 * measures the chain and classifies the most recent moment that differs. A finding prunes the
 * history and ends that frame's scan, and every frame with rectangles then joins the history for
 * later frames to chain to.
 */
#include "detectors/stable/stable_region_analysis.hpp"

#include <algorithm>

#include "detectors/stable/region_chain.hpp"
#include "detectors/stable/region_reach.hpp"
#include "detectors/stable/region_triple.hpp"
#include "detectors/stable/stable_flash_classifier.hpp"

namespace flash {

namespace {

// The frame diffs of the scene, each linked to its predecessor by position.
std::vector<FrameDiff> scene_diffs(const RegionModeParams& params, const SceneView& scene, FrameStore& store) {
    std::vector<FrameDiff> diffs;
    // The scene holds end - start frames, and each gets exactly one diff.
    diffs.reserve(static_cast<std::size_t>(scene.end - scene.start));
    for (int32_t i = scene.start; i < scene.end; ++i) {
        FrameDiff d;
        d.frame = &scene[i];
        // The scene's first frame has no predecessor inside the scene, so its diff keeps no
        // rectangles and no prev_diff link.
        if (i > scene.start) {
            d.rects = diff_rects(store.gray(scene[i - 1]), store.gray(scene[i]), params);
            // The diff is pushed only after this line, so diffs.size() - 1 is the index of the
            // previous frame's diff.
            d.prev_diff = static_cast<int32_t>(diffs.size()) - 1;
        }
        diffs.push_back(std::move(d));
    }
    return diffs;
}

// True when the frame's largest changed rectangle is small enough to follow.
bool small_change(const FrameDiff& d, const RegionModeParams& params, double image_area) {
    double largest = 0.0;
    for (const DiffRect& r : d.rects) {
        largest = std::max(largest, r.width * r.height);
    }
    // The comparison is strict. A 100 x 50 rectangle in a 1000 x 500 image gives 0.01, and the
    // frame is followed only when the limit exceeds 0.01. A frame without rectangles gives 0.
    return params.stable_max_rect_area_ratio > largest / image_area;
}

}  // namespace

std::optional<FlashFinding> check_region(RegionHistory& history, const std::vector<FrameDiff>& diffs,
                                         int32_t current, const DiffRect& rect, const SceneView& scene,
                                         const RegionModeParams& params, double stable_ratio,
                                         const SimilarityParams& rule, FrameStore& store) {
    std::vector<ChainEntry> chain =
        build_chain(history, diffs, current, rect, params.sf_error_iou, narrow(stable_ratio));
    // Fewer than three moments cannot supply an older, a middle and a current moment for a triple.
    if (chain.size() < 3) {
        return std::nullopt;
    }
    if (!measure_chain(chain, diffs, rect, rule, store)) {
        return std::nullopt;
    }
    // The last moment only serves as the older one and is never scanned itself.
    for (std::size_t j = 1; j + 1 < chain.size(); ++j) {
        const ChainEntry& c = chain[j];
        // Matching needs a template score within [sf_rect_templ_min, 1] and a change below
        // sf_rect_diff_max. A NaN score fails both bounds, so that moment counts as differing.
        const bool same_area = c.templ <= 1.0f && c.templ >= params.sf_rect_templ_min &&
                               c.change < params.sf_rect_diff_max;
        if (same_area) {
            continue;
        }
        // chain[0] is the current moment and higher indices are older, so chain[j + 1] gives the
        // earlier state of the area.
        const RegionTriple triple = make_triple(chain[j + 1], chain[j], chain[0], rect, diffs, rule, store);
        const std::optional<FlashType> type = classify_region(triple, params);
        // The first differing moment decides. If it classifies as no flash, the rectangle reports
        // nothing, even when older moments differ too.
        if (!type) {
            return std::nullopt;
        }
        // The finding runs from the frame where the older chain entry begins up to the current
        // frame.
        const FrameRecord& first = *diffs.at(static_cast<std::size_t>(chain[j + 1].first)).frame;
        const FrameRecord& last = *diffs.at(static_cast<std::size_t>(current)).frame;
        FlashFinding found = scene.finding(first, last, *type);
        found.changed_area = pixel_rect(rect);
        return found;
    }
    return std::nullopt;
}

std::vector<FlashFinding> analyze_regions(const RegionModeParams& params, double stable_ratio,
                                          const SimilarityParams& rule, const SceneView& scene, FrameStore& store) {
    std::vector<FlashFinding> findings;
    if (!scene.holds(1)) {
        return findings;
    }
    if (region_mode_cannot_report(params, scene.measured, scene.frames, scene.start, scene.end)) {
        return findings;  // saves two gray decodes per frame
    }
    const FrameRecord& first_frame = scene[scene.start];
    // Measured before the diffs, which then find the first frame still decoded.
    const double image_area = [&store, &first_frame] {
        const cv::Mat first_gray = store.gray(first_frame);
        return static_cast<double>(first_gray.rows) * static_cast<double>(first_gray.cols);
    }();
    const std::vector<FrameDiff> diffs = scene_diffs(params, scene, store);
    RegionHistory history;
    // The entry origin below uses this timestamp to tell the first frame's rectangles apart.
    history.first_timestamp = first_frame.timestamp_ms;
    const float still = narrow(stable_ratio);

    for (std::size_t k = 0; k < diffs.size(); ++k) {
        const FrameDiff& d = diffs[k];
        const auto current = static_cast<int32_t>(k);
        // The newest history entry is stretched to the current frame before the check reads the
        // history.
        if (!history.entries.empty()) {
            history.entries.back().last = current;
        }
        // A skipped frame is not scanned, but its rectangles still enter the history below.
        if (d.frame->similarity < still || !small_change(d, params, image_area)) {
            continue;
        }
        for (const DiffRect& rect : d.rects) {
            std::optional<FlashFinding> f =
                check_region(history, diffs, current, rect, scene, params, stable_ratio, rule, store);
            if (f) {
                findings.push_back(std::move(*f));
                // Nothing at or after the flash's end may serve as an earlier state again.
                prune_history(history, diffs, d.frame->timestamp_ms);
                // At most one finding per frame.
                break;
            }
        }
        // The entry is added only after the scan, so a frame's rectangles are absent from the
        // history their own check reads.
        if (!d.rects.empty()) {
            HistoryEntry e;
            e.last = current;
            e.rects = d.rects;
            // Entries of a frame that shares the first frame's timestamp get origin 0. All other
            // entries get their own diff index.
            e.origin = d.frame->timestamp_ms == history.first_timestamp ? 0 : current;
            history.entries.push_back(std::move(e));
        }
    }
    return findings;
}

}  // namespace flash
