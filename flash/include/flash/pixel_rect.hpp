#pragma once

#include <cstdint>

namespace flash {

// A rectangle of a frame, in pixels.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace flash
