/*
 * Tests postprocess_findings, which takes a detector's findings and the run parameters and returns
 * them ordered by start time, with touching or overlapping findings merged, findings that strictly
 * contain a blurred time dropped, and, for lock-special steps, a first finding at the recording's
 * start removed. Each test builds findings with the local helper and checks the count or the
 * merged fields.
 */
#include <gtest/gtest.h>

#include "flash/findings_postprocess.hpp"

namespace {

// Builds a finding whose start frame has path "a" and end frame has path "b", so a merge can be
// seen taking the later end path.
flash::FlashFinding finding(int64_t start, int64_t end, const std::string& type = "t",
                            int32_t first = 0, int32_t last = 0) {
    flash::FrameRecord a;
    a.timestamp_ms = start;
    a.index = first;
    a.path = "a";
    flash::FrameRecord b;
    b.timestamp_ms = end;
    b.index = last;
    b.path = "b";
    return flash::make_finding(a, b, 0, type, "STABLE");
}

TEST(FindingsPostprocess, EmptyStaysEmpty) {
    flash::FlashParams p;
    // Every option is set, yet empty input still yields nothing.
    p.is_lock_special = true;
    p.blurred_image_time_list = {5};
    EXPECT_TRUE(flash::postprocess_findings({}, p).empty());
}

TEST(FindingsPostprocess, TouchingFindingsMergeAndKeepTheFirstDescription) {
    flash::FlashParams p;
    // The two findings touch at 200, so they merge into 100-300 with end frame 3, keeping the
    // first one's type.
    auto out = flash::postprocess_findings({finding(100, 200, "first", 1, 2), finding(200, 300, "second", 2, 3)}, p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flash_type, "first");
    EXPECT_EQ(out[0].end_time_ms, 300);
    EXPECT_EQ(out[0].end_frame, 3);
    EXPECT_EQ(out[0].during_time_ms, 100);
    EXPECT_EQ(out[0].path_end, "b");
}

TEST(FindingsPostprocess, EqualStartTimesKeepDetectorOrder) {
    flash::FlashParams p;
    // Both findings starting at 100 keep their input order, so "a" comes first; "b" (100-120) lies
    // inside it, and the merged end stays 150.
    auto out = flash::postprocess_findings({finding(300, 400, "late"), finding(100, 150, "a"), finding(100, 120, "b")}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].flash_type, "a");
    EXPECT_EQ(out[0].end_time_ms, 150);
    EXPECT_EQ(out[1].flash_type, "late");
}

TEST(FindingsPostprocess, BlurredTimeDropsOnlyStrictlyInsideFindings) {
    struct Case { int64_t blurred; bool kept; };
    // Times 100 and 200 are the finding's own endpoints, so it is kept; 150 lies inside it, so it
    // is dropped.
    for (const Case c : {Case{100, true}, Case{200, true}, Case{150, false}}) {
        flash::FlashParams p;
        p.blurred_image_time_list = {c.blurred};
        EXPECT_EQ(flash::postprocess_findings({finding(100, 200)}, p).size(), c.kept ? 1u : 0u) << c.blurred;
    }
}

TEST(FindingsPostprocess, DroppedFindingDoesNotBridgeItsNeighbours) {
    flash::FlashParams p;
    p.blurred_image_time_list = {250};
    // Time 250 drops 190-300 before merging, so 100-200 and 300-400 no longer touch and stay
    // apart.
    auto out = flash::postprocess_findings({finding(100, 200), finding(190, 300), finding(300, 400)}, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].end_time_ms, 200);
    EXPECT_EQ(out[1].start_time_ms, 300);
}

TEST(FindingsPostprocess, LockSpecialRemovesOnlyAFirstFindingAtTheStart) {
    struct Case { bool lock; int64_t start; std::size_t kept; };
    // Only the locked case whose first finding starts exactly at 1000 loses it; a start of 1001,
    // or no lock, keeps both findings.
    for (const Case c : {Case{true, 1000, 1}, Case{true, 1001, 2}, Case{false, 1000, 2}}) {
        flash::FlashParams p;
        p.is_lock_special = c.lock;
        p.video_start_timestamp = 1000;
        auto out = flash::postprocess_findings({finding(c.start, c.start + 10), finding(5000, 5010)}, p);
        EXPECT_EQ(out.size(), c.kept) << c.lock << " " << c.start;
    }
}

}  // namespace
