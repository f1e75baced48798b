#pragma once

#include <string>

#include "flash/frame_record.hpp"

namespace flash {

// A scene whose detector failed: its findings are lost, the run goes on.
struct LostSegment {
    SceneSegment segment;
    std::string error;  // the error's text, on one line
};

}  // namespace flash
