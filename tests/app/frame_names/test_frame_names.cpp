// The rules for a frame's file name that the analyzer, the client and the job service share.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_names/file_kind.hpp"
#include "frame_names/natural_path_order.hpp"
#include "frame_names/stem_timestamp.hpp"

namespace {

// Every name the analyzer's directory source reads is a frame image here and nothing else
// is; the client sends and the service prepares uploads by the same answers.
TEST(FileKind, ImagesAndVideosByExtensionInAnyCase) {
    struct Case {
        const char* name;
        bool image;
        bool video;
    };
    const Case cases[] = {
        {"a.png", true, false},       {"b.PNG", true, false},      {"c.jpg", true, false},
        {"d.JpEg", true, false},      {"e.bmp", true, false},      {"f.webp", true, false},
        {"g.tif", true, false},       {"h.TIFF", true, false},     {"a.TiFf", true, false},
        {"i.gif", false, false},      {"j.txt", false, false},     {"l.jp2", false, false},
        {"m.pgm", false, false},      {"n.png.zip", false, false}, {"o", false, false},
        {"png", false, false},        {".png", false, false},      // a dot file has no extension
        {"p.tiff~", false, false},    {"clip.mp4", false, true},   {"clip.MP4", false, true},
        {"c.webm", false, true},      {"c.MOV", false, true},      {"c.mkv", false, true},
        {"c.avi", false, true},       {"/x/y.z.m4v", false, true}, {".mp4", false, false},
        {"clip.mp4.txt", false, false}, {"clip.exe", false, false}, {"dir.mp4/clip", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_names::is_frame_image(c.name), c.image);
        EXPECT_EQ(frame_names::is_video_file(c.name), c.video);
    }
}

TEST(FileKind, LowerExtensionIsAsciiOnly) {
    EXPECT_EQ(frame_names::lower_extension("x/Clip.MoV"), ".mov");
    EXPECT_EQ(frame_names::lower_extension("noext"), "");
    // Bytes outside ASCII are kept as they are, whatever the locale.
    EXPECT_EQ(frame_names::lower_extension("a.\xc3\x89X"), ".\xc3\x89x");
}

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
        EXPECT_EQ(frame_names::frame_timestamp_from_stem(c.stem), c.expected) << c.stem;
    }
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
        EXPECT_TRUE(frame_names::natural_path_less(a, b)) << a << " < " << b;
        EXPECT_FALSE(frame_names::natural_path_less(b, a)) << b << " !< " << a;
    }
    EXPECT_FALSE(frame_names::natural_path_less("d/f_1.png", "d/f_1.png"));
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
        return frame_names::natural_path_less(x, y);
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
              [](const std::string& x, const std::string& y) { return frame_names::natural_path_less(x, y); });
    EXPECT_EQ(names, (std::vector<std::string>{"a_1.PNG", "a_1_x.png", "a_2.png", "a_10.png", "b.png"}));
}

}  // namespace
