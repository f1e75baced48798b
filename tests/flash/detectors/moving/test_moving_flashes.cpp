#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "detectors/moving/moving_flashes.hpp"

namespace {

using flash::UnexplainedChange;
using flash::ContentMotion;
using flash::MovingFlash;
using flash::StripMotion;

constexpr int kFrames = 60;

// A 360 x 640 screen at 60 frames a second: 15 x 26 cells of 12 reduced pixels.
const flash::MotionGrid& grid() {
    static const flash::MotionGrid g = flash::motion_grid(360, 640);
    return g;
}

struct Change {
    int frame;
    int y;  // reduced pixels; the column is always 7
    int change;
};

struct FlashCase {
    std::string name;
    // Vertical motion of strip s in frame k (reduced pixels a frame).
    std::function<int(int k, int s)> speed;
    std::vector<Change> changes;
    std::vector<std::pair<int, int>> expected;  // first, after
};

// The records a pass would give: the first frame measures nothing.
std::vector<ContentMotion> records(const FlashCase& c) {
    std::vector<ContentMotion> out(kFrames);
    for (int k = 1; k < kFrames; ++k) {
        ContentMotion& m = out[static_cast<std::size_t>(k)];
        m.grid = grid();
        std::vector<StripMotion> strips;
        bool moves = false;
        for (int s = 0; s < grid().rows; ++s) {
            strips.push_back({0, static_cast<int16_t>(c.speed(k, s))});
            moves = moves || strips.back().moves();
        }
        if (moves) {
            m.strips = strips;
        }
        for (const Change& ch : c.changes) {
            if (ch.frame == k) {
                m.changes.push_back({static_cast<uint16_t>(grid().strip_of(ch.y) * grid().columns + 7),
                                     static_cast<int16_t>(ch.change)});
                m.largest = std::max(m.largest, std::abs(ch.change));
            }
        }
    }
    return out;
}

flash::FrameList frames() {
    flash::FrameList out(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        out[static_cast<std::size_t>(k)].index = k;
        out[static_cast<std::size_t>(k)].timestamp_ms = std::llround(k * 1000.0 / 60.0);
    }
    return out;
}

int scroll(int /*k*/, int /*s*/) { return -4; }
int fast(int /*k*/, int /*s*/) { return -12; }
int still(int /*k*/, int /*s*/) { return 0; }
// Fixed bars on strips 0 … 2, a fling below them slowing from 30 a frame.
int fling(int k, int s) { return s <= 2 ? 0 : -std::max(0, 30 - k / 2); }

std::vector<FlashCase> cases() {
    std::vector<FlashCase> out;
    out.push_back({"one frame on a scrolling feed", scroll, {{20, 126, 120}, {21, 122, -120}}, {{20, 21}}});
    out.push_back({"two frames, the content followed up a cell a frame", fast, {{20, 126, 100}, {22, 102, -100}},
                   {{20, 22}}});
    out.push_back({"coming back where the content no longer is", fast, {{20, 126, 100}, {21, 126, -100}}, {}});
    out.push_back({"a bar black for two frames during a fling", fling, {{20, 18, -90}, {22, 18, 90}}, {{20, 22}}});
    out.push_back({"a darker return that still comes back halfway", scroll, {{20, 126, 80}, {21, 122, -50}},
                   {{20, 21}}});
    out.push_back({"a fade-in that stays", scroll, {{20, 126, 60}}, {}});
    out.push_back({"a return in the same direction", scroll, {{20, 126, 80}, {21, 122, 80}}, {}});
    out.push_back({"back too late (167 ms)", scroll, {{20, 126, 100}, {30, 86, -100}}, {}});
    out.push_back({"back just in time (150 ms)", scroll, {{20, 126, 100}, {29, 90, -100}}, {{20, 29}}});
    out.push_back({"on a still screen (region mode's)", still, {{20, 126, 100}, {21, 126, -100}}, {}});
    out.push_back({"below the departure", scroll, {{20, 126, 39}, {21, 122, -39}}, {}});
    out.push_back({"changing just before (half the departure)", scroll,
                   {{17, 138, 20}, {20, 126, 100}, {21, 122, -100}}, {}});
    out.push_back({"changing just after", scroll, {{20, 126, 100}, {21, 122, -100}, {24, 110, -20}}, {}});
    out.push_back({"changing well before and after the quiet time", scroll,
                   {{12, 158, 60}, {20, 126, 100}, {21, 122, -100}, {29, 90, 60}}, {{20, 21}}});
    // A flash matches something elsewhere better than where it came from: its first frame
    // and the frame it comes back in measure a wrong motion, which is not followed.
    out.push_back({"the flash's own frames measure a wrong motion",
                   [](int k, int s) { return k == 20 || k == 21 ? 40 : scroll(k, s); },
                   {{20, 126, 120}, {21, 122, -120}},
                   {{20, 21}}});
    out.push_back({"a strobe on a still page, its frames measuring wrong motions",
                   [](int k, int /*s*/) { return k == 11 || k == 14 || k == 17 || k == 20 ? 30 : 0; },
                   {{11, 126, 100}, {14, 126, -100}, {17, 126, 100}, {20, 126, -100}},
                   {}});
    {
        // A video in the page: its content changes every frame.
        FlashCase video{"a video playing in the scrolling page", scroll, {}, {}};
        for (int k = 10; k < 40; ++k) {
            video.changes.push_back({k, 240 - 4 * (k - 10), k % 2 == 0 ? 70 : -70});
        }
        out.push_back(video);
    }
    return out;
}

std::string describe(const std::vector<std::pair<int, int>>& flashes) {
    std::string text;
    for (const auto& [first, after] : flashes) {
        text += "[" + std::to_string(first) + ", " + std::to_string(after) + ") ";
    }
    return text.empty() ? "none" : text;
}

// A cell of the moved picture that departs and comes back, in the content's own place,
// within the longest run and with quiet around it, while content moves, is a flash; a
// departure that stays, continuous change, a late return and a still screen are not.
TEST(MovingFlashes, FlashesInMovingContentAndWhatIsNoFlash) {
    const flash::FrameList list = frames();
    for (const FlashCase& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> found;
        for (const MovingFlash& f :
             flash::detect_moving_flashes(records(c), list, 0, kFrames, flash::MovingFlashParams{})) {
            found.emplace_back(f.first, f.after);
        }
        EXPECT_EQ(describe(found), describe(c.expected));
    }
}

// A flash belongs to the scene of its first frame; its area is the cells that flashed, in
// frame pixels.
TEST(MovingFlashes, SceneRangeAndArea) {
    FlashCase c{"", scroll, {{20, 126, 120}, {21, 122, -120}}, {}};
    c.changes.push_back({20, 138, 120});
    c.changes.push_back({21, 134, -120});
    const std::vector<ContentMotion> motions = records(c);
    const flash::FrameList list = frames();
    const flash::MovingFlashParams params;
    EXPECT_TRUE(flash::detect_moving_flashes(motions, list, 0, 20, params).empty());
    EXPECT_TRUE(flash::detect_moving_flashes(motions, list, 21, kFrames, params).empty());
    const auto found = flash::detect_moving_flashes(motions, list, 20, 21, params);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].area.x, 7 * 24);
    EXPECT_EQ(found[0].area.y, 10 * 24);
    EXPECT_EQ(found[0].area.width, 24);
    EXPECT_EQ(found[0].area.height, 48);
    // A departure above the change drops it, whatever a configuration file sets; the pass
    // keeps the cells that reach half of it.
    for (const int32_t departure : {121, std::numeric_limits<int32_t>::max()}) {
        flash::MovingFlashParams strict;
        strict.moving_flash_departure = departure;
        EXPECT_TRUE(flash::detect_moving_flashes(motions, list, 0, kFrames, strict).empty()) << departure;
    }
    flash::MovingFlashParams tuned;
    EXPECT_EQ(flash::moving_flash_kept_level(tuned), 20);
    tuned.moving_flash_departure = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(flash::moving_flash_kept_level(tuned), 1 << 30);
    tuned.moving_flash_departure = -5;
    EXPECT_EQ(flash::moving_flash_kept_level(tuned), 1);
}

}  // namespace
