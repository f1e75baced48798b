/*
 * Cuts a frame list into scenes according to the step profile. Camera steps get none, follow-hand
 * steps get one SPECIAL scene over all frames, and lock-split steps are cut at the first
 * low-similarity frame, with each part segmented alone; other steps are segmented whole.
 * segment_frames walks a window along the frames, alternating between STABLE and ANIMATOR and
 * asking the matching detector where the current state ends. The raw scenes then pass through
 * merge_short_scenes before the caller's offset is added.
 */
#include "scenes/video_scene_parser.hpp"

#include <algorithm>

#include "scenes/scene_window_tests.hpp"

namespace flash {
namespace {

// Scenes shorter than these are absorbed: a motion of a few frames is a flicker of the
// cut, and a single still frame between two motions is no pause.
constexpr int64_t kShortestAnimator = 5;
constexpr int64_t kShortestStable = 2;

bool is_short(const SceneSegment& s) {
    // Widened before subtracting so that int32 bounds cannot overflow; SPECIAL scenes are never
    // short. Example: ANIMATOR [20, 24) has length 4 and is short, STABLE [7, 8) has length 1 and
    // is short.
    const int64_t length = static_cast<int64_t>(s.end) - s.start;
    return (s.scene_type == SceneType::ANIMATOR && length < kShortestAnimator) ||
           (s.scene_type == SceneType::STABLE && length < kShortestStable);
}

}  // namespace

std::vector<SceneSegment> VideoSceneParser::parse(const FrameList& frames) const {
    // Checked first, so a camera step gives no scenes whatever the other flags say.
    if (profile_.camera_step) {
        return {};
    }
    if (profile_.follow_hand_step) {
        return {SceneSegment{0, static_cast<int32_t>(frames.size()), SceneType::SPECIAL}};
    }
    if (profile_.lock_split) {
        return split_lock_special(frames);
    }
    return segment_frames(frames, 0);
}

std::vector<SceneSegment> VideoSceneParser::split_lock_special(const FrameList& frames) const {
    const float limit = narrow(params_.lock_split_similarity);
    const auto split = std::find_if(frames.begin(), frames.end(),
                                    [limit](const FrameRecord& f) { return f.similarity < limit; });
    if (split == frames.end()) {
        return segment_frames(frames, 0);
    }
    // The split frame opens the tail. Example: a split at frame 7 gives head 0…6 and a tail whose
    // scenes are shifted by 7, so both parts report indices into the whole list.
    const FrameList head(frames.begin(), split);
    const FrameList tail(split, frames.end());
    std::vector<SceneSegment> scenes = segment_frames(head, 0);
    const std::vector<SceneSegment> rest = segment_frames(tail, static_cast<int32_t>(head.size()));
    scenes.insert(scenes.end(), rest.begin(), rest.end());
    return scenes;
}

std::vector<SceneSegment> VideoSceneParser::segment_frames(const FrameList& frames, int32_t offset) const {
    const auto n = static_cast<int32_t>(frames.size());
    // W = frames[d … min(d + 9, n − 1)].
    auto window_at = [&](int32_t d) {
        // Clamped to the last frame near the end: with n = 12 and d = 10 the window holds only
        // frames 10 and 11.
        const int32_t last = std::min(d + kSceneWindowFrames - 1, n - 1);
        const int32_t size = d < n ? last - d + 1 : 0;
        // min(d, n) keeps the pointer at most one past the end once d reaches n, where the size is
        // 0.
        return FrameWindow{frames.data() + std::min(d, n), static_cast<std::size_t>(size)};
    };

    std::vector<SceneSegment> raw;
    int32_t d = 0;
    int32_t scene_start = 0;
    SceneType state = SceneType::STABLE;
    // The walk stops once the window holds fewer than two frames, that is when d ≥ n − 1.
    for (FrameWindow w = window_at(0); w.size >= 2; w = window_at(d)) {
        // A detector returns −1 when the current state goes on through this window, otherwise the
        // frame index where the next scene starts.
        const int32_t cut = state == SceneType::STABLE ? detect_stable_end(w, d, measured_, store_)
                                                       : detect_animation_end(params_, w, d);
        if (cut != -1) {
            raw.push_back({scene_start, cut, state});
            scene_start = cut;
            state = state == SceneType::STABLE ? SceneType::ANIMATOR : SceneType::STABLE;
            d = cut;
        }
        // After a cut d was set to the cut, so the next window starts one frame after it.
        ++d;
    }
    // The last scene always runs to n in the current state; an empty list yields one STABLE scene
    // [0, 0).
    raw.push_back({scene_start, n, state});

    std::vector<SceneSegment> scenes = merge_short_scenes(raw);
    for (SceneSegment& s : scenes) {
        s.start += offset;
        s.end += offset;
    }
    return scenes;
}

std::vector<SceneSegment> merge_short_scenes(const std::vector<SceneSegment>& raw) {
    std::vector<SceneSegment> result;
    std::size_t j = 0;
    while (j < raw.size()) {
        // The first scene is never absorbed, since nothing precedes it, nor is the last, since it
        // has no successor. Because types alternate, the successor has the previous scene's type.
        // Example: STABLE [0, 20), ANIMATOR [20, 23), STABLE [23, 40) become STABLE [0, 40).
        if (!result.empty() && is_short(raw[j]) && j + 1 < raw.size()) {
            // The short scene and its successor (not tested itself) join the previous one,
            // which keeps its type.
            result.back().end = raw[j + 1].end;
            j += 2;
        } else {
            result.push_back(raw[j]);
            ++j;
        }
    }
    return result;
}

}  // namespace flash
