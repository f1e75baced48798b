#include "scenes/video_scene_parser.hpp"

#include <algorithm>
#include <string>

#include "scenes/scene_window_tests.hpp"

namespace flash {
namespace {

// Steps that take photos or videos with the camera: the viewfinder moves by nature, so
// such runs are not examined for flashes.
bool is_camera_step(const std::string& step_name) {
    static const char* const camera_steps[] = {
        u8"拍摄照片",          // take a photo
        u8"摄像头拍摄",        // camera shooting
        u8"点击拍摄动态照片",  // tap to take a live photo
    };
    return std::any_of(std::begin(camera_steps), std::end(camera_steps),
                       [&](const char* name) { return step_name.find(name) != std::string::npos; });
}

bool is_short(const SceneSegment& s) {
    const int64_t length = static_cast<int64_t>(s.end) - s.start;
    return (s.scene_type == SceneType::ANIMATOR && length < 5) ||
           (s.scene_type == SceneType::STABLE && length < 2);
}

}  // namespace

bool VideoSceneParser::is_special_step() const {
    return params_.swipe_type == "swipe_photo_scroll_bar" || params_.operation_type == "follow_hand_swipe";
}

bool VideoSceneParser::checks_drops() const { return !is_camera_step(params_.step_name) && !is_special_step(); }

std::vector<SceneSegment> VideoSceneParser::parse(const FrameList& frames) const {
    if (is_camera_step(params_.step_name)) {
        return {};
    }
    if (is_special_step()) {
        return {SceneSegment{0, static_cast<int32_t>(frames.size()), SceneType::SPECIAL}};
    }
    if (params_.is_lock_special) {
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
        const int32_t last = std::min(d + kSceneWindowFrames - 1, n - 1);
        const int32_t size = d < n ? last - d + 1 : 0;
        return FrameWindow{frames.data() + std::min(d, n), static_cast<std::size_t>(size)};
    };

    std::vector<SceneSegment> raw;
    int32_t d = 0;
    int32_t scene_start = 0;
    SceneType state = SceneType::STABLE;
    for (FrameWindow w = window_at(0); w.size >= 2; w = window_at(d)) {
        const int32_t cut = state == SceneType::STABLE ? detect_stable_end(w, d, known_)
                                                       : detect_animation_end(params_, w, d);
        if (cut != -1) {
            raw.push_back({scene_start, cut, state});
            scene_start = cut;
            state = state == SceneType::STABLE ? SceneType::ANIMATOR : SceneType::STABLE;
            d = cut;
        }
        ++d;
    }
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
