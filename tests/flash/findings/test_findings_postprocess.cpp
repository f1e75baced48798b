#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings_postprocess.hpp"

namespace {

// A finding told apart from the others by `label`, its first frame's name.
flash::FlashFinding finding(int64_t start, int64_t end, const std::string& label = "t",
                            int32_t first = 0, int32_t last = 0) {
    flash::FrameRecord a;
    a.timestamp_ms = start;
    a.index = first;
    a.path = label;
    flash::FrameRecord b;
    b.timestamp_ms = end;
    b.index = last;
    b.path = "b";
    return flash::make_finding(a, b, 0, flash::FlashType::stable_video, flash::SceneType::STABLE);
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

}  // namespace
