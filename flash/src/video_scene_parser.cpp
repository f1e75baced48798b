#include "flash/video_scene_parser.hpp"

namespace flash {

// Placeholder until segmentation lands: one STABLE scene.
std::vector<SceneSegment> VideoSceneParser::parse(const FrameList& frames) const {
    return {SceneSegment{0, static_cast<int32_t>(frames.size()), SceneType::STABLE}};
}

}  // namespace flash
