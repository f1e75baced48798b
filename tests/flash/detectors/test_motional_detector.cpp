#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "detectors/motional_detector.hpp"
#include "frame_series.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "records/step_profile.hpp"
#include "test_support.hpp"

namespace {

using testing_support::column_image;
using testing_support::evenly_timed;
using testing_support::frame_series;
using testing_support::TempDir;
using Span = std::pair<int32_t, int32_t>;

// Small gray images, 20 columns x 5 rows = 100 pixels, so pixel shares are exact floats.
//   mid:   columns 0-6 at level 10, columns 7-19 at 50, 60, ..., 170. The 5x5 dilation
//          (a maximum over columns c-2 .. c+2) keeps level 10 only in columns 0-4, copies
//          170 into columns 17-19 and leaves every other level in one column: dilated
//          pure ratio 25/100 = 0.25 at level 10.
//   q:     5 columns at 10, the rest 200: exactly 0.25 of the pixels at level 10.
//   h:     10 columns at 10, the rest 200: 0.5 at level 10.
//   qnear: 5 columns at 10, 5 at 11, the rest 200: exactly 0.25 at 10 (0.5 within one level).
//   z:     flat 200: no pixel at 10.
//   wide:  40 x 5 with 10 columns at 10: 50 pixels at 10, 0.5 of the middle frame's 100.
class MotionalImages {
public:
    MotionalImages() {
        std::vector<int> mid(20, 10);
        for (int c = 7; c < 20; ++c) {
            mid[static_cast<std::size_t>(c)] = 50 + 10 * (c - 7);
        }
        add("mid", mid);
        add("q", levels({{5, 10}, {15, 200}}));
        add("h", levels({{10, 10}, {10, 200}}));
        add("qnear", levels({{5, 10}, {5, 11}, {10, 200}}));
        add("z", levels({{20, 200}}));
        add("wide", levels({{10, 10}, {30, 200}}));
    }

    std::vector<std::filesystem::path> paths(const std::vector<std::string>& keys) const {
        std::vector<std::filesystem::path> out;
        for (const auto& key : keys) {
            out.push_back(key == "missing" ? dir_ / "missing.png" : dir_ / (key + ".png"));
        }
        return out;
    }

private:
    static std::vector<int> levels(const std::vector<std::pair<int, int>>& runs) {
        std::vector<int> out;
        for (const auto& [count, level] : runs) {
            out.insert(out.end(), static_cast<std::size_t>(count), level);
        }
        return out;
    }
    void add(const std::string& key, const std::vector<int>& columns) {
        testing_support::write_image(dir_ / (key + ".png"), column_image(columns, 5));
    }

    TempDir dir_;
};

flash::FlashParams swipe_params() {
    flash::FlashParams p;
    p.step.operation_type = "normal_swipe";
    return p;
}

// The detector as a run builds it, on the ANIMATOR scene [start, end).
std::vector<flash::FlashFinding> detect(const flash::FlashParams& p, const flash::FrameList& frames, int32_t start,
                                        int32_t end) {
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    const flash::MotionalFlashDetector detector(p.swipe, flash::profile_of(p.step).swipe_step);
    return detector.detect({frames, measured, start, end, flash::SceneType::ANIMATOR}, store);
}

std::vector<Span> spans_of(const std::vector<flash::FlashFinding>& findings) {
    std::vector<Span> out;
    for (const auto& f : findings) {
        out.emplace_back(f.start_frame, f.end_frame);
    }
    return out;
}

struct MotionalCase {
    std::string name;
    std::vector<std::string> images;
    std::vector<float> sims;
    std::vector<int64_t> times;  // empty: 16 ms apart
    void (*tune)(flash::FlashParams&);
    int32_t start;  // -1: whole series
    int32_t end;
    std::vector<Span> expected;
};

void keep(flash::FlashParams&) {}

// The basic swipe: frames 1->2 and 2->3 are sharp changes (0.9 -> 0.3 -> 0.9, steps 0.6),
// frame 2 (mid) is the middle frame at level 10, the walk samples frame 3 (q, 0.25) and
// frame 4 (h, 0.5): jump 0.25. The after frames are 16 ms apart. Finding: frames 1 to 3.
const std::vector<std::string> kBase = {"z", "z", "mid", "q", "h"};
const std::vector<float> kBaseSims = {0.0f, 0.9f, 0.3f, 0.9f, 0.9f};

TEST(MotionalDetector, CandidateRulesAndTheirLimits) {
    const MotionalImages images;
    const std::vector<MotionalCase> cases = {
        {"swipe through a pure frame", kBase, kBaseSims, {}, keep, -1, -1, {{1, 3}}},
        // 0.75 -> 0.25 is a step of exactly 0.5: not sharp, so only one change is left.
        {"step equal to the delta is not sharp", kBase, {0.0f, 0.75f, 0.25f, 0.9f, 0.9f}, {}, keep,
         -1, -1, {}},
        {"similarity equal to high keep can be sharp", kBase, {0.0f, 0.9f, 0.3f, 0.95f, 0.9f}, {},
         keep, -1, -1, {{1, 3}}},
        {"similarity above high keep is never sharp", kBase, {0.0f, 0.9f, 0.3f, 0.96f, 0.9f}, {},
         keep, -1, -1, {}},
        // 0.9 -> 0 is sharp, but 0 -> 0.9 starts from a zero similarity.
        {"before frame with similarity 0", kBase, {0.0f, 0.9f, 0.0f, 0.9f, 0.9f}, {}, keep, -1,
         -1, {}},
        // Frame 3 (0.99) is skipped but stays the before frame: 0.99 -> 0.2 is sharp, so the
        // changes are 1-2, 3-4, 4-5. Candidate 1-2/3-4: middle frame 3 (mid), samples
        // frame 4 (q, 0.25) and 5 (h, 0.5). Candidate 3-4/4-5: middle frame 4 (q) dilates to
        // level 200; only frame 5 can be sampled, so it is rejected.
        {"skipped frame is the next before frame", {"z", "z", "z", "mid", "q", "h"},
         {0.0f, 0.9f, 0.3f, 0.99f, 0.2f, 0.9f}, {}, keep, -1, -1, {{1, 4}}},
        // The span runs between the after frames 2 (32 ms) and 3.
        {"span equal to the maximum passes", kBase, kBaseSims, {0, 16, 32, 232, 248}, keep, -1,
         -1, {{1, 3}}},
        {"span one millisecond over fails", kBase, kBaseSims, {0, 16, 32, 233, 249}, keep, -1, -1,
         {}},
        {"middle ratio equal to the minimum passes", kBase, kBaseSims, {},
         [](flash::FlashParams& p) { p.swipe.motional_mid_pure_min = 0.25; }, -1, -1, {{1, 3}}},
        {"middle ratio below the minimum fails", kBase, kBaseSims, {},
         [](flash::FlashParams& p) { p.swipe.motional_mid_pure_min = 0.26; }, -1, -1, {}},
        {"jump equal to the minimum passes", kBase, kBaseSims, {},
         [](flash::FlashParams& p) { p.swipe.motional_color_jump_min = 0.25; }, -1, -1, {{1, 3}}},
        {"jump below the minimum fails", kBase, kBaseSims, {},
         [](flash::FlashParams& p) { p.swipe.motional_color_jump_min = 0.26; }, -1, -1, {}},
        // qnear holds 0.25 exactly at level 10 like q: no jump. Counting within one level
        // would see 0.5 and a jump.
        {"samples count the level exactly", {"z", "z", "mid", "q", "qnear"}, kBaseSims, {}, keep,
         -1, -1, {}},
        // wide has 50 pixels at level 10: 0.5 of the middle frame's 100 pixels (0.25 of its own).
        {"samples are shares of the middle frame's size", {"z", "z", "mid", "q", "wide"},
         kBaseSims, {}, [](flash::FlashParams& p) { p.swipe.motional_color_jump_min = 0.25; }, -1, -1,
         {{1, 3}}},
        // The frame after the second change vanished: it holds no pixel at level 10, so
        // the samples are 0.25 and 0.
        {"unreadable sampled frame counts no pixels", {"z", "z", "mid", "q", "missing"},
         kBaseSims, {}, keep, -1, -1, {{1, 3}}},
        {"second after frame is the last frame", {"z", "z", "mid", "q"}, {0.0f, 0.9f, 0.3f, 0.9f},
         {}, keep, -1, -1, {}},
        // Frame 3 is not below 0.875, so only frame 4 is sampled.
        {"after frame not sampled leaves one sample", kBase, {0.0f, 0.9f, 0.3f, 0.875f, 0.5f}, {},
         [](flash::FlashParams& p) { p.swipe.motional_next_sim_threshold = 0.875; }, -1, -1, {}},
        {"after frame below the sampling threshold is sampled", kBase,
         {0.0f, 0.9f, 0.3f, 0.875f, 0.5f}, {},
         [](flash::FlashParams& p) { p.swipe.motional_next_sim_threshold = 0.9; }, -1, -1, {{1, 3}}},
        {"the walk leaves the segment", kBase, kBaseSims, {}, keep, 0, 4, {{1, 3}}},
        {"segment starting at the first change's before frame", kBase, kBaseSims, {}, keep, 1, 5,
         {{1, 3}}},
        {"segment starting at the middle frame has one change", kBase, kBaseSims, {}, keep, 2, 5,
         {}},
        // Changes 1-2, 2-3, 3-4, 4-5. 1-2/2-3: middle mid (level 10), samples q 0.25, h 0.5.
        // 2-3/3-4: middle q dilates to level 200, samples h 0.5, z 1.0. 3-4/4-5: middle h
        // dilates to 200 (12 of 20 columns), samples z 1.0 and z 1.0: no jump.
        {"a change can serve two candidates", {"z", "z", "mid", "q", "h", "z", "z", "z"},
         {0.0f, 0.9f, 0.3f, 0.9f, 0.3f, 0.9f, 0.9f, 0.9f}, {}, keep, -1, -1, {{1, 3}, {2, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = c.times.empty() ? evenly_timed(c.images.size(), 16) : c.times;
        const flash::FrameList frames = frame_series(images.paths(c.images), c.sims, times);
        flash::FlashParams p = swipe_params();
        c.tune(p);
        const int32_t start = c.start < 0 ? 0 : c.start;
        const int32_t end = c.end < 0 ? static_cast<int32_t>(frames.size()) : c.end;
        EXPECT_EQ(spans_of(detect(p, frames, start, end)),
                  c.expected);
    }
}

TEST(MotionalDetector, FindingDescribesTheSwipe) {
    const MotionalImages images;
    const flash::FrameList frames =
        frame_series(images.paths(kBase), kBaseSims, {1000, 1016, 1033, 1050, 1066});
    flash::FlashParams p = swipe_params();
    const auto findings = detect(p, frames, 0, 5);
    ASSERT_EQ(findings.size(), 1u);
    const auto& f = findings[0];
    EXPECT_EQ(f.flash_type, flash::FlashType::motional_swipe_pure);
    EXPECT_EQ(f.scene, flash::SceneType::ANIMATOR);
    EXPECT_EQ(f.start_time_ms, 1016);  // before frame of the first change
    EXPECT_EQ(f.end_time_ms, 1050);    // after frame of the second change
    EXPECT_EQ(f.during_time_ms, 34);
    EXPECT_EQ(f.path_start, frames[1].path);
    EXPECT_EQ(f.path_end, frames[3].path);
}

TEST(MotionalDetector, OnlySwipeStepsAreExamined) {
    const MotionalImages images;
    const flash::FrameList frames = frame_series(images.paths(kBase), kBaseSims, evenly_timed(5, 16));
    const struct {
        std::string operation;
        std::string action;
        bool reports;
    } cases[] = {
        {"normal_swipe", "", true},      {"", "side_swipe", true},
        {"normal_swipe", "side_swipe", true},
        {"", "", false},                 {"Normal_swipe", "", false},
        {"", "Side_swipe", false},       {"side_swipe", "", false},
        {"", "normal_swipe", false},     {"normal_swipe ", "", false},
        {"follow_hand_swipe", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("operation '" + c.operation + "', action '" + c.action + "'");
        flash::FlashParams p;
        p.step.operation_type = c.operation;
        p.step.action_type = c.action;
        EXPECT_EQ(detect(p, frames, 0, 5).size(),
                  c.reports ? 1u : 0u);
    }
}

TEST(MotionalDetector, SegmentsOutsideTheFramesYieldNothing) {
    const MotionalImages images;
    const flash::FrameList frames = frame_series(images.paths(kBase), kBaseSims, evenly_timed(5, 16));
    const Span ranges[] = {{-1, 5}, {0, 6}, {2, 3}, {3, 3}, {4, 2}, {-2147483647 - 1, 2147483647}};
    for (const auto& [start, end] : ranges) {
        SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
        EXPECT_TRUE(detect(swipe_params(), frames, start, end).empty());
    }
}

// A middle frame whose image vanished after the similarity pass shows no colour: its
// candidate is passed over, and a later candidate of the same scene is still found (see
// "a change can serve two candidates").
TEST(MotionalDetector, UnreadableMiddleFrameEndsOnlyItsOwnCandidate) {
    const MotionalImages images;
    const flash::FrameList alone =
        frame_series(images.paths({"z", "z", "missing", "q", "h"}), kBaseSims, evenly_timed(5, 16));
    EXPECT_TRUE(detect(swipe_params(), alone, 0, 5).empty());
    const flash::FrameList two = frame_series(images.paths({"z", "z", "missing", "q", "h", "z", "z", "z"}),
                                              {0.0f, 0.9f, 0.3f, 0.9f, 0.3f, 0.9f, 0.9f, 0.9f}, evenly_timed(8, 16));
    EXPECT_EQ(spans_of(detect(swipe_params(), two, 0, 8)), (std::vector<Span>{{2, 4}}));
}

}  // namespace
