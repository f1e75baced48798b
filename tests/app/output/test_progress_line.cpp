/*
 * Tests for app::pass_line_text and app::ProgressLine. Each ProgressLine writes into an
 * ostringstream and reads time from a FakeClock, so a test decides exactly when a redraw is
 * allowed. The helpers count carriage returns (one per redraw) and newlines (one per ended line),
 * and recover the text of the latest redraw. The cases cover the line's wording, how often it
 * redraws, reports that arrive out of order, ending the pass before stage lines, wiping a longer
 * earlier drawing, and what the destructor writes.
 */
#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "output/progress_line.hpp"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A clock that moves only when told.
struct FakeClock {
    // Starts at the clock's epoch; tests move it forward only by adding durations.
    Clock::time_point now{};
    // The returned reader captures this, so the FakeClock must outlive every ProgressLine it is
    // given.
    app::ProgressLine::Clock reader() {
        return [this] { return now; };
    }
};

std::size_t count_of(const std::string& text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// What the last redraw of the open line shows, its wiping spaces trimmed.
std::string last_drawing(const std::string& text) {
    // With no '\r' in the text, rfind gives npos and npos + 1 wraps to 0, so the whole text is
    // taken.
    std::string shown = text.substr(text.rfind('\r') + 1);
    // If the drawing is all spaces, find_last_not_of gives npos, +1 wraps to 0, and everything is
    // erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    return shown;
}

TEST(PassLineText, ShowsMeasuredOfTotalOrDecodedWithRateAndTimeLeft) {
    // The count fields are decoded frames, measured frames and the expected total (-1 when
    // unknown), as the expectations show: {60, 50, 200} prints 50/200.
    struct Case { const char* name; flash::PassCount count; double elapsed_s; const char* expected; };
    // Worked numbers: 50 measured in 1 s gives 50.0 frames/s and (200 - 50) / 50 = 3 s left; with
    // 201, 151 / 50 = 3.02 rounds up to 4; 1500 / 10 = 150 s prints as 2 min 30 s. With an unknown
    // total the rate uses decoded frames: 120 / 2 = 60.0.
    const Case cases[] = {
        {"known total", {60, 50, 200}, 1.0, "measuring similarity: 50/200 frames, 50.0 frames/s, 3 s left"},
        {"time left rounds up", {60, 50, 201}, 1.0, "measuring similarity: 50/201 frames, 50.0 frames/s, 4 s left"},
        {"minutes", {20, 10, 1510}, 1.0, "measuring similarity: 10/1510 frames, 10.0 frames/s, 2 min 30 s left"},
        {"unknown total", {120, 100, -1}, 2.0, "measuring similarity: 120 frames decoded, 60.0 frames/s"},
        {"rate not steady yet", {5, 4, 200}, 0.1, "measuring similarity: 4/200 frames"},
        {"nothing measured", {3, 0, 200}, 1.0, "measuring similarity: 0/200 frames"},
        {"complete, however quick", {40, 40, 40}, 0.1, "measuring similarity: 40/40 frames, 400.0 frames/s, done"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::pass_line_text(c.count, c.elapsed_s), c.expected) << c.name;
    }
}

// The first report is drawn at once. Later reports are drawn only when at least 300 ms have
// passed, so of ten reports only four drawings appear, and no newline is written while the line
// stays open.
TEST(ProgressLine, RedrawsInPlaceAtMostFourTimesASecond) {
    FakeClock clock;
    std::ostringstream out;
    app::ProgressLine line(out, clock.reader());
    // Reports every 100 ms for 1 s: drawings at 0, 300, 600 and 900 ms.
    for (int32_t i = 1; i <= 10; ++i) {
        // Measured is 0 in the first report and i after that; elapsed time counts from the first
        // report. At i = 10 the clock reads 900 ms, giving 10 / 0.9 = 11.1 frames/s and (100 - 10)
        // / 11.1 = 8.1, which rounds up to 9 s left.
        line.pass_advanced({i, i > 1 ? i : 0, 100});
        clock.now += milliseconds(100);
    }
    EXPECT_EQ(count_of(out.str(), '\r'), 4u);
    EXPECT_EQ(count_of(out.str(), '\n'), 0u);
    EXPECT_EQ(last_drawing(out.str()), "measuring similarity: 10/100 frames, 11.1 frames/s, 9 s left");
}

TEST(ProgressLine, KeepsTheHighestCountsOfReportsArrivingOutOfOrder) {
    FakeClock clock;
    std::ostringstream out;
    app::ProgressLine line(out, clock.reader());
    line.pass_advanced({9, 8, 50});
    clock.now += milliseconds(300);
    // Lower counts arrive later; the drawing still shows the 8 measured earlier, not 6.
    line.pass_advanced({7, 6, 50});
    EXPECT_EQ(last_drawing(out.str()), "measuring similarity: 8/50 frames");
}

// stage_started forces one last drawing even inside the throttle window. It treats the decoded
// count as both measured and total, whatever the container forecast, then ends the line before the
// stage names. Here 30 frames in 1 s gives 30.0 frames/s and done.
TEST(ProgressLine, EndsThePassLineBeforeEachStageLine) {
    struct Case { const char* name; int32_t total; const char* final_line; };
    // Once a stage starts the pass is over: a video's frames decoded are all there are.
    const Case cases[] = {
        {"known total", 30, "measuring similarity: 30/30 frames, 30.0 frames/s, done"},
        {"unknown total", -1, "measuring similarity: 30/30 frames, 30.0 frames/s, done"},
        // A container's count is a forecast: a video cut off ends before it, a short count
        // is overtaken.
        {"fewer than the container counted", 40, "measuring similarity: 30/30 frames, 30.0 frames/s, done"},
        {"more than the container counted", 20, "measuring similarity: 30/30 frames, 30.0 frames/s, done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        std::ostringstream out;
        {
            app::ProgressLine line(out, clock.reader());
            line.pass_advanced({1, 0, c.total});
            clock.now += milliseconds(1000);
            // Too soon after the previous one to be drawn on its own.
            line.pass_advanced({30, 30, c.total});
            line.stage_started(flash::RunStage::segmenting);
            line.stage_started(flash::RunStage::detecting);
            line.stage("writing the report");
        }
        const std::string text = out.str();
        const std::size_t end = text.find('\n');
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(last_drawing(text.substr(0, end)), c.final_line);
        EXPECT_EQ(text.substr(end + 1), "segmenting scenes\ndetecting flashes\nwriting the report\n");
    }
}

// At 1 s, 20 measured gives 20.0 frames/s and 99980 / 20 = 4999 s, shown as 83 min 19 s. At 100 s,
// 99990 / 100 = 999.9 frames/s and 10 frames left take 0.01 s, which rounds up to 1 s. The shorter
// text is padded with spaces to the earlier length so no old characters remain.
TEST(ProgressLine, WipesTheRestOfALongerEarlierDrawing) {
    FakeClock clock;
    std::ostringstream out;
    app::ProgressLine line(out, clock.reader());
    line.pass_advanced({1, 0, 100000});
    clock.now += milliseconds(1000);
    line.pass_advanced({20, 20, 100000});
    clock.now += milliseconds(99000);
    line.pass_advanced({99990, 99990, 100000});
    const std::string text = out.str();
    const std::size_t last = text.rfind('\r');
    // Searching back from just before the last '\r' finds the previous drawing's start.
    const std::size_t before = text.rfind('\r', last - 1);
    const std::string longer = text.substr(before + 1, last - before - 1);
    const std::string shorter = text.substr(last + 1);
    EXPECT_EQ(longer, "measuring similarity: 20/100000 frames, 20.0 frames/s, 83 min 19 s left");
    EXPECT_EQ(last_drawing(shorter), "measuring similarity: 99990/100000 frames, 999.9 frames/s, 1 s left");
    EXPECT_EQ(shorter.size(), longer.size());
}

// A line that never drew anything writes nothing when destroyed; an open line is ended with
// exactly one newline.
TEST(ProgressLine, WritesNothingWithoutReportsAndEndsAnOpenLineWhenItGoes) {
    std::ostringstream quiet;
    { app::ProgressLine line(quiet); }
    EXPECT_EQ(quiet.str(), "");

    // A run that fails during the pass: its error message must start on a line of its own.
    FakeClock clock;
    std::ostringstream out;
    {
        app::ProgressLine line(out, clock.reader());
        line.pass_advanced({1, 0, -1});
    }
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(count_of(out.str(), '\n'), 1u);
}

}  // namespace
