/*
 * Decides whether a scene behaves like video playing inside a still screen, and reports flashes
 * between its low-similarity frames. is_video_scene reads only stored similarities and timestamps.
 * detect_stable_video collects the low-similarity frames after the scene's first frame and tests
 * each neighbouring pair with is_flash_pair. is_flash_pair decodes gray frames only when the time
 * gap alone does not decide.
 */
#include "detectors/stable/stable_video.hpp"

#include "metrics/flash_math.hpp"

namespace flash {
namespace {

float pure_ratio(const FrameRecord& frame, FrameStore& store) {
    // The ratio most_common_color_ratio_gray reports for the frame's decoded gray image.
    return most_common_color_ratio_gray(store.gray(frame), 1).ratio;
}

// The pure-colour ratios are the expensive part, so each one is measured only when the
// cheaper rules before it did not already decide.
bool is_flash_pair(const VideoModeParams& params, const FrameRecord& a, const FrameRecord& b, FrameStore& store) {
    const int64_t gap = b.timestamp_ms - a.timestamp_ms;
    // A pair closer than video_pair_near_ms counts without any decode.
    if (gap < params.video_pair_near_ms) {
        return true;
    }
    const float nearly_pure = narrow(params.video_neighbor_pure_ratio);
    if (pure_ratio(a, store) > nearly_pure) {
        return true;
    }
    // Otherwise the pair counts when the frame before `a` exists and is nearly pure, and the pair
    // is closer than video_pair_far_ms.
    return a.prev != nullptr && pure_ratio(*a.prev, store) > nearly_pure && gap < params.video_pair_far_ms;
}

}  // namespace

bool is_video_scene(const VideoModeParams& params, bool video_playback, const SceneView& scene) {
    if (video_playback) {
        return true;
    }
    const FrameList& frames = scene.frames;
    const int32_t start = scene.start;
    const int32_t end = scene.end;
    const int64_t len = static_cast<int64_t>(end) - start;
    // A scene of fewer than two frames has no rate to measure.
    if (len < 2) {
        return false;
    }
    const float high_limit = narrow(params.video_high_similarity);
    int64_t high = 0;
    for (int32_t k = start; k < end; ++k) {
        if (frames[static_cast<std::size_t>(k)].similarity > high_limit) {
            ++high;
        }
    }
    // The span starts at the scene's second frame: its first frame's similarity belongs
    // to the cut into this scene.
    const int64_t span = frames[static_cast<std::size_t>(end - 1)].timestamp_ms -
                         frames[static_cast<std::size_t>(start + 1)].timestamp_ms;
    // In a two-frame scene, end - 1 equals start + 1, so the span is 0 and the scene is not video.
    if (span <= 0) {
        return false;
    }
    // Only frames not above the high limit count toward fps. For example, 30 frames with 10 high
    // over a 2000 ms span give 20 / 2.0 = 10.00.
    const double fps = round_to_decimals(static_cast<double>(len - high) / (static_cast<double>(span) / 1000.0), 2);
    // With the same numbers, 10 / 30 rounds to 0.333.
    const double ratio = round_to_decimals(static_cast<double>(high) / static_cast<double>(len), 3);
    // Few highly similar frames decide for video before the rate is checked.
    if (ratio < params.video_scene_similarity_ratio_max) {
        return true;
    }
    if (fps < params.video_avg_fps_min || fps > params.video_avg_fps_max) {
        return false;
    }
    // Stages are tried in stored order, and the first whose count is below the scene length
    // decides by its ratio. A scene that no stage covers is not video.
    for (const VideoSimRatioStage& stage : params.video_sim_ratio_stages) {
        if (stage.count < len) {
            return ratio < stage.ratio;
        }
    }
    return false;
}

std::vector<FlashFinding> detect_stable_video(const VideoModeParams& params, const SceneView& scene,
                                              FrameStore& store) {
    const float low_limit = narrow(params.video_low_similarity);
    std::vector<const FrameRecord*> low;
    for (int32_t i = scene.start + 1; i < scene.end; ++i) {
        const FrameRecord& f = scene[i];
        if (f.similarity < low_limit) {
            low.push_back(&f);
        }
    }
    std::vector<FlashFinding> findings;
    // Each consecutive pair of low frames is tested, so one frame can end one finding and start
    // the next.
    for (std::size_t m = 1; m < low.size(); ++m) {
        if (is_flash_pair(params, *low[m - 1], *low[m], store)) {
            findings.push_back(scene.finding(*low[m - 1], *low[m], FlashType::stable_video));
        }
    }
    return findings;
}

}  // namespace flash
