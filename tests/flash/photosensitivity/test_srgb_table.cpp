// The linearisation table: the guideline's formula, and far enough from every rounding tie
// that a pow which differs in its last bits elsewhere still gives the same table.
#include <cmath>

#include <gtest/gtest.h>

#include "photosensitivity/srgb_table.hpp"

namespace {

TEST(SrgbTable, FollowsTheFormulaAndNoEntryIsNearATie) {
    const auto table = flash::linear_srgb_table();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 65535);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const long double v = c / 255.0L;
        const long double linear = v <= 0.04045L ? v / 12.92L : std::pow((v + 0.055L) / 1.055L, 2.4L);
        const long double scaled = linear * 65535.0L;
        EXPECT_EQ(table[static_cast<std::size_t>(c)], static_cast<int>(std::lround(static_cast<double>(scaled))));
        const long double from_tie = std::fabs(scaled - std::floor(scaled) - 0.5L);
        EXPECT_GT(from_tie, 1e-6L) << "a rounding tie would let the table depend on the library";
        if (c > 0) {
            EXPECT_GT(table[static_cast<std::size_t>(c)], table[static_cast<std::size_t>(c) - 1]);
        }
    }
    // Both branches: the linear toe and the power curve around the guideline's 0.04045.
    EXPECT_EQ(table[10], 199);   // 10 / 255 / 12.92 * 65535 = 198.9
    EXPECT_EQ(table[128], 14146);  // 0.2158605
}

}  // namespace
