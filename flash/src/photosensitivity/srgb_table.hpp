#pragma once

#include <array>
#include <cstdint>

namespace flash {

// The scale of linear light in the table: 0 … 65535 stands for 0 … 1.
constexpr uint32_t kLinearScale = 65535;

// The linear light of each 8-bit sRGB level, as the guideline defines it (v = c / 255;
// v ≤ 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055)^2.4), times kLinearScale and rounded to
// the nearest integer. No entry lies near a rounding tie, so every library's pow gives the
// same table.
std::array<uint16_t, 256> linear_srgb_table();

}  // namespace flash
