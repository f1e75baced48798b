#include "flash/frame_record.hpp"

namespace flash {

const char* scene_name(SceneType type) {
    switch (type) {
        case SceneType::ANIMATOR:
            return "ANIMATOR";
        case SceneType::SPECIAL:
            return "SPECIAL";
        default:
            return "STABLE";
    }
}

}  // namespace flash
