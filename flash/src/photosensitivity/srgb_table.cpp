/*
 * Builds the 256-entry sRGB decoding table, which maps each 8-bit level to linear light.
 */
#include "photosensitivity/srgb_table.hpp"

#include <cmath>

namespace flash {

std::array<uint16_t, 256> linear_srgb_table() {
    std::array<uint16_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        // Level 255 gives exactly 65535, so every entry fits uint16_t.
        table[static_cast<std::size_t>(c)] = static_cast<uint16_t>(std::lround(linear * kLinearScale));
    }
    return table;
}

}  // namespace flash
