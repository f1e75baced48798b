/*
 * Looks up decoded frame sizes by FrameRecord::index and holds a per-thread pointer to the current
 * table. FrameShapesScope sets that pointer and restores the previous one, so scopes nest.
 */
#include "frames/frame_shapes.hpp"

namespace flash {

namespace {
thread_local const FrameShapes* current_shapes = nullptr;
}

std::optional<cv::Size> FrameShapes::of(const FrameRecord& frame) const {
    if (frame.index < 0 || static_cast<std::size_t>(frame.index) >= sizes_.size()) {
        return std::nullopt;
    }
    const cv::Size s = sizes_[static_cast<std::size_t>(frame.index)];
    // -1 x -1 marks an unrecorded slot, while a recorded 0 x 0 is returned as a size.
    if (s == unknown()) {
        return std::nullopt;
    }
    return s;
}

const FrameShapes* FrameShapes::current() { return current_shapes; }

FrameShapesScope::FrameShapesScope(const FrameShapes* shapes) : previous_(current_shapes) {
    current_shapes = shapes;
}

FrameShapesScope::~FrameShapesScope() { current_shapes = previous_; }

}  // namespace flash
