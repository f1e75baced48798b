#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings_postprocess.hpp"

namespace {

// A finding told apart from the others by `label`, its first frame's name.
flash::FlashFinding finding(int64_t start, int64_t end, const std::string& label = "t",
                            int32_t first = 0, int32_t last = 0,
                            flash::FlashType type = flash::FlashType::stable_video) {
    flash::FrameRecord a;
    a.timestamp_ms = start;
    a.index = first;
    a.path = label;
    flash::FrameRecord b;
    b.timestamp_ms = end;
    b.index = last;
    b.path = "b";
    return flash::make_finding(a, b, type, flash::SceneType::STABLE);
}

flash::FlashFinding full_frame(int64_t start, int64_t end, const std::string& label, int32_t first = 0,
                               int32_t last = 0) {
    return finding(start, end, label, first, last, flash::FlashType::full_frame_flash);
}

// "label start-end (end_frame)" per finding.
std::string describe(const std::vector<flash::FlashFinding>& findings) {
    std::string text;
    for (const flash::FlashFinding& f : findings) {
        text += f.path_start + " " + std::to_string(f.start_time_ms) + "-" + std::to_string(f.end_time_ms) + " (" +
                std::to_string(f.end_frame) + "); ";
    }
    return text;
}

std::vector<flash::FlashFinding> without_full_frame(std::vector<flash::FlashFinding> findings) {
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [](const flash::FlashFinding& f) {
                                      return f.flash_type == flash::FlashType::full_frame_flash;
                                  }),
                   findings.end());
    return findings;
}

TEST(FindingsPostprocess, EmptyStaysEmpty) {
    flash::StepMetadata p;
    p.is_lock_special = true;
    p.blurred_image_time_list = {5};
    EXPECT_TRUE(flash::postprocess_findings({}, p).empty());
}

TEST(FindingsPostprocess, TouchingFindingsMergeAndKeepTheFirstDescription) {
    flash::StepMetadata p;
    auto out = flash::postprocess_findings({finding(100, 200, "first", 1, 2), finding(200, 300, "second", 2, 3)}, p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path_start, "first");
    EXPECT_EQ(out[0].end_time_ms, 300);
    EXPECT_EQ(out[0].end_frame, 3);
    EXPECT_EQ(out[0].during_time_ms, 100);
    EXPECT_EQ(out[0].path_end, "b");
    EXPECT_EQ(out[0].video_end_time_ms, 300);
    EXPECT_EQ(out[0].video_start_time_ms, 100);
    EXPECT_EQ(out[0].start_frame, 1);
}

// Relative times are set after merging, so a merged finding's end is relative too.
TEST(FindingsPostprocess, TimesRelativeToTheRecordingStartFollowTheMergedEnd) {
    flash::StepMetadata p;
    p.video_start_timestamp = 40;
    auto out = flash::postprocess_findings(
        {finding(200, 300, "second", 2, 3), finding(100, 200, "first", 1, 2), full_frame(500, 540, "flash")}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].video_start_time_ms, 60);
    EXPECT_EQ(out[0].video_end_time_ms, 260);
    EXPECT_EQ(out[1].video_start_time_ms, 460);
    EXPECT_EQ(out[1].video_end_time_ms, 500);
}

// A source's timestamps may be anything; the relative time wraps around, never overflows
// (which the sanitizer stage would report).
TEST(FindingsPostprocess, RelativeTimesOfExtremeTimestampsWrap) {
    flash::StepMetadata p;
    p.video_start_timestamp = 40;
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    auto out = flash::postprocess_findings({finding(lowest, lowest + 10, "low")}, p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].video_start_time_ms, std::numeric_limits<int64_t>::max() - 39);
    EXPECT_EQ(out[0].video_end_time_ms, std::numeric_limits<int64_t>::max() - 29);
}

TEST(FindingsPostprocess, MergesChainsAndNeverShrinksTheEnd) {
    flash::StepMetadata p;
    // 100-200 absorbs 150-250 (end 250), which lets 250-260 join too; 400-500 stands alone.
    auto chain = flash::postprocess_findings(
        {finding(100, 200, "a", 1, 5), finding(150, 250, "b", 2, 6), finding(250, 260, "c", 3, 7),
         finding(400, 500, "d", 9, 10)}, p);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].end_time_ms, 260);
    EXPECT_EQ(chain[0].video_end_time_ms, 260);
    EXPECT_EQ(chain[0].end_frame, 7);
    EXPECT_EQ(chain[1].path_start, "d");
    // A finding inside the previous one changes nothing, not even a lower end_frame.
    auto inside = flash::postprocess_findings({finding(100, 300, "outer", 1, 8), finding(150, 200, "inner", 2, 4)}, p);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].end_time_ms, 300);
    EXPECT_EQ(inside[0].video_end_time_ms, 300);
    EXPECT_EQ(inside[0].end_frame, 8);
    EXPECT_EQ(inside[0].path_start, "outer");
}

TEST(FindingsPostprocess, ManyEqualStartTimesKeepDetectorOrder) {
    // Twenty groups of two findings sharing a start time, groups given latest first so
    // that the sort has to move everything; each group's first finding must survive the
    // merge. Enough elements that an unstable sort would reorder some pairs.
    std::vector<flash::FlashFinding> in;
    for (int g = 19; g >= 0; --g) {
        in.push_back(finding(g * 100, g * 100 + 10, "first " + std::to_string(g)));
        in.push_back(finding(g * 100, g * 100 + 20, "second " + std::to_string(g)));
    }
    auto out = flash::postprocess_findings(std::move(in), flash::StepMetadata{});
    ASSERT_EQ(out.size(), 20u);
    for (int g = 0; g < 20; ++g) {
        EXPECT_EQ(out[static_cast<std::size_t>(g)].path_start, "first " + std::to_string(g));
        EXPECT_EQ(out[static_cast<std::size_t>(g)].end_time_ms, g * 100 + 20);
    }
}

TEST(FindingsPostprocess, EqualStartTimesKeepDetectorOrder) {
    flash::StepMetadata p;
    auto out = flash::postprocess_findings({finding(300, 400, "late"), finding(100, 150, "a"), finding(100, 120, "b")}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path_start, "a");
    EXPECT_EQ(out[0].end_time_ms, 150);
    EXPECT_EQ(out[1].path_start, "late");
}

TEST(FindingsPostprocess, BlurredTimeDropsOnlyStrictlyInsideFindings) {
    struct Case { int64_t blurred; bool kept; };
    for (const Case c : {Case{100, true}, Case{200, true}, Case{150, false}}) {
        flash::StepMetadata p;
        p.blurred_image_time_list = {c.blurred};
        EXPECT_EQ(flash::postprocess_findings({finding(100, 200)}, p).size(), c.kept ? 1u : 0u) << c.blurred;
    }
}

TEST(FindingsPostprocess, DroppedFindingDoesNotBridgeItsNeighbours) {
    flash::StepMetadata p;
    p.blurred_image_time_list = {250};
    auto out = flash::postprocess_findings({finding(100, 200), finding(190, 300), finding(300, 400)}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].end_time_ms, 200);
    EXPECT_EQ(out[1].start_time_ms, 300);
}

TEST(FindingsPostprocess, LockSpecialRemovesOnlyAFirstFindingAtTheStart) {
    struct Case { bool lock; int64_t start; std::size_t kept; };
    for (const Case c : {Case{true, 1000, 1}, Case{true, 1001, 2}, Case{false, 1000, 2}}) {
        flash::StepMetadata p;
        p.is_lock_special = c.lock;
        p.video_start_timestamp = 1000;
        auto out = flash::postprocess_findings({finding(c.start, c.start + 10), finding(5000, 5010)}, p);
        EXPECT_EQ(out.size(), c.kept) << c.lock << " " << c.start;
    }
}

TEST(FindingsPostprocess, LockSpecialRemovesAtMostTheEarliestFinding) {
    flash::StepMetadata p;
    p.is_lock_special = true;
    p.video_start_timestamp = 1000;
    // The earliest finding comes last in the input; a second one at the same time stays.
    auto out = flash::postprocess_findings({finding(5000, 5010, "late"), finding(1000, 1010, "x"),
                                            finding(1000, 1020, "y")}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path_start, "y");
    EXPECT_EQ(out[0].end_time_ms, 1020);
    EXPECT_EQ(out[1].path_start, "late");
}

// Full-frame flashes merge only with each other: one inside a longer finding is listed on
// its own, one that starts inside it and ends later does not stretch it, and the other
// findings come out as they would without any full-frame flash. The lists are joined by
// start time, the other findings first at equal start times.
TEST(FindingsPostprocess, FullFrameFlashesMergeOnlyAmongThemselves) {
    struct Case {
        const char* name;
        flash::StepMetadata step;
        std::vector<flash::FlashFinding> in;
        std::string expected;
    };
    flash::StepMetadata lock;
    lock.is_lock_special = true;
    lock.video_start_timestamp = 100;
    flash::StepMetadata blurred;
    blurred.blurred_image_time_list = {470};
    const std::vector<Case> cases = {
        {"inside, across the end, chained",
         {},
         {full_frame(580, 620, "f3", 58, 62), finding(100, 500, "video", 10, 50), full_frame(200, 250, "f1", 20, 25),
          full_frame(450, 600, "f2", 45, 60), finding(600, 700, "region", 60, 70)},
         "video 100-500 (50); f1 200-250 (25); f2 450-620 (62); region 600-700 (70); "},
        {"equal start times", {}, {full_frame(100, 200, "flash"), finding(100, 150, "video")},
         "video 100-150 (0); flash 100-200 (0); "},
        // Each list loses its own first finding at the recording's start.
        {"lock-special rule in each list",
         lock,
         {full_frame(100, 110, "f1"), finding(100, 300, "video"), full_frame(200, 210, "f2"),
          finding(250, 260, "region")},
         "f2 200-210 (0); region 250-260 (0); "},
        // A flash dropped for a blurred time neither bridges nor stretches anything.
        {"blurred time",
         blurred,
         {finding(100, 460, "video"), full_frame(450, 480, "f1"), full_frame(480, 490, "f2")},
         "video 100-460 (0); f2 480-490 (0); "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = flash::postprocess_findings(c.in, c.step);
        EXPECT_EQ(describe(out), c.expected);
        EXPECT_EQ(describe(without_full_frame(out)),
                  describe(flash::postprocess_findings(without_full_frame(c.in), c.step)));
    }
}

}  // namespace
