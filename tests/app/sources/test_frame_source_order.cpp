#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sources/frame_timestamp.hpp"
#include "sources/natural_path_order.hpp"

namespace {

TEST(FrameTimestampFromStem, FirstDigitRunAsMilliseconds) {
    struct Case {
        std::string stem;
        int64_t expected;
    };
    const Case cases[] = {
        {"1700000000123", 1700000000123},
        {"frame_0042", 42},
        {"IMG_20240101_120000", 20240101},  // only the first run counts
        {"cover", 0},
        {"", 0},
        {"-15", 15},                                  // a minus sign is not part of the run
        {"x9223372036854775807y", INT64_MAX},         // the largest value that fits
        {"9223372036854775808", 0},                   // one more does not fit
        {"1234567890123456789012345", 0},             // 25 digits
        {"0000000000000000000000007", 7},             // leading zeros: the value fits
        {"a1b2", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::frame_timestamp_from_stem(c.stem), c.expected) << c.stem;
    }
}

TEST(FrameTimestamp, IntervalTimesIndexOrStem) {
    EXPECT_EQ(app::frame_timestamp(40, 2, "shot_9"), 80);
    EXPECT_EQ(app::frame_timestamp(0, 2, "shot_9"), 9);
    EXPECT_EQ(app::frame_timestamp(-5, 2, "shot_9"), 9);
    EXPECT_EQ(app::frame_timestamp(INT64_MAX, 1, "x"), INT64_MAX);
    EXPECT_THROW(app::frame_timestamp(INT64_MAX / 2 + 1, 2, "x"), std::overflow_error);
}

TEST(NaturalPathLess, PairsInOrder) {
    // Each pair: first strictly precedes second.
    const std::pair<std::string, std::string> ordered[] = {
        {"d/f_2.png", "d/f_10.png"},           // numeric fields
        {"d/f_10.png", "d/f_10_b.png"},        // missing field counts as empty
        {"d/shot_007.png", "d/shot_7.png"},    // equal numbers: file name decides
        {"d/img10.png", "d/img9.png"},         // letters: bytes
        {"d/a.png", "d/a.png.png"},            // stems "a" and "a.png": prefix first
        {"d/20240101_5.png", "d/20240101_17.png"},
        {"d/a__b.png", "d/a_1_b.png"},         // empty field sorts before "1"
        {"d/x.jpg", "d/x.png"},                // equal stems: file name bytes
        {"d/A_1.png", "d/a_1.png"},            // bytes: upper case first
        {"d/n_9.png", "d/n_100000000000000000000.png"},  // too long for int64: after the numbers
        {"d/n_100000000000000000000.png", "d/n_99999999999999999999.png"},  // both too long: bytes
        {"d/f_9.png", "d/f_1a.png"},           // a number before text that starts with a digit
        {"d/f_-1.png", "d/f_0.png"},           // text whose first byte sorts before '0' comes first
        {"d/\x7f.png", "d/\xc3\xa9.png"},      // bytes are unsigned
        {"d/z_1.png", "d/z_1_0.png"},          // "" < "0"
    };
    for (const auto& [a, b] : ordered) {
        EXPECT_TRUE(app::natural_path_less(a, b)) << a << " < " << b;
        EXPECT_FALSE(app::natural_path_less(b, a)) << b << " !< " << a;
    }
    EXPECT_FALSE(app::natural_path_less("d/f_1.png", "d/f_1.png"));
}

TEST(NaturalPathLess, IsAStrictWeakOrderingWhereNumbersMeetText) {
    // Every pair and triple of stems built from fields of every class; a plain byte
    // comparison of mixed fields would cycle (9 < 10 as numbers, "10" < "1a" < "9" as bytes).
    const std::vector<std::string> fields = {"",   "-",  "0", "00", "1", "9",  "10", "1a",
                                             "1-", "a",  "~", "\xff",
                                             "100000000000000000000", "99999999999999999999"};
    std::vector<std::string> names;
    for (const std::string& f : fields) {
        names.push_back("d/x_" + f + ".png");
        names.push_back("d/" + f + "_2.png");
    }
    const auto less = [](const std::string& x, const std::string& y) {
        return app::natural_path_less(x, y);
    };
    for (const std::string& a : names) {
        EXPECT_FALSE(less(a, a)) << a;
        for (const std::string& b : names) {
            EXPECT_FALSE(less(a, b) && less(b, a)) << a << " / " << b;
            for (const std::string& c : names) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
                }
                const bool ab = !less(a, b) && !less(b, a);
                const bool bc = !less(b, c) && !less(c, b);
                if (ab && bc) {
                    EXPECT_TRUE(!less(a, c) && !less(c, a)) << a << " ~ " << b << " ~ " << c;
                }
            }
        }
    }
}

TEST(NaturalPathLess, SortsADirectoryListing) {
    std::vector<std::string> names = {"a_10.png", "a_2.png", "a_1.PNG", "b.png", "a_1_x.png"};
    std::sort(names.begin(), names.end(),
              [](const std::string& x, const std::string& y) { return app::natural_path_less(x, y); });
    EXPECT_EQ(names, (std::vector<std::string>{"a_1.PNG", "a_1_x.png", "a_2.png", "a_10.png", "b.png"}));
}

}  // namespace
