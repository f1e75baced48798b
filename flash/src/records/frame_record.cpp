/*
 * Picks the name a frame is reported under and the printed name of a scene type.
 */
#include "flash/frame_record.hpp"

namespace flash {

const std::string& reported_name(const FrameRecord& frame) {
    return frame.display_path.empty() ? frame.path : frame.display_path;
}

const char* scene_name(SceneType type) {
    switch (type) {
        case SceneType::ANIMATOR:
            return "ANIMATOR";
        case SceneType::SPECIAL:
            return "SPECIAL";
        // Any other value prints as STABLE.
        default:
            return "STABLE";
    }
}

}  // namespace flash
