// Folding the per-frame values into a bounded number of timeline points.
#include <cmath>

#include <gtest/gtest.h>

#include "report_fixture.hpp"
#include "timeline_data.hpp"

namespace {

// Every frame in exactly one point, in order, and the similarity range of each point
// equals the range of its frames.
void expect_faithful(const report::RunTrace& trace, const std::vector<report::TimelinePoint>& points) {
    // A cursor walks through the frames. Each point must begin at the next frame not yet taken and
    // takes every frame up to its last_frame. lo and hi start at 9 and −9, outside any similarity,
    // so the first frame sets both.
    std::size_t next = 0;
    for (const auto& p : points) {
        ASSERT_EQ(p.first_frame, trace.frames[next].index);
        double lo = 9, hi = -9;
        for (; next < trace.frames.size() && trace.frames[next].index <= p.last_frame; ++next) {
            lo = std::min(lo, static_cast<double>(trace.frames[next].similarity));
            hi = std::max(hi, static_cast<double>(trace.frames[next].similarity));
        }
        EXPECT_NEAR(p.lo, lo, 1e-6);
        EXPECT_NEAR(p.hi, hi, 1e-6);
    }
    // Every frame has been taken, so no frame falls after the last point.
    EXPECT_EQ(next, trace.frames.size());
}

// Twenty frames under a bound of 2000 fold into one point per frame.
TEST(TimelineData, FewFramesGiveOnePointEach) {
    const auto trace = report_testing::still_trace(20, {{7, 0.25f}});
    const report::TimelineAxis axis(trace.frames, 0);
    const auto points = report::fold_timeline(trace, axis, 2000);
    ASSERT_EQ(points.size(), 20u);
    expect_faithful(trace, points);
    EXPECT_EQ(points[7].lo, 0.25);
    EXPECT_EQ(points[7].x0, 280.0);  // 40 ms apart
}

TEST(TimelineData, LongRecordingKeepsEveryDipWithinTheBound) {
    // The dips are at frames 1, 12345 with 12346, and 19999. The middle two share a point, so
    // exactly three points dip below 1.0.
    const auto trace = report_testing::still_trace(20000, {{1, 0.5f}, {12345, 0.2f}, {12346, 0.1f}, {19999, 0.0f}});
    const report::TimelineAxis axis(trace.frames, 0);
    const auto points = report::fold_timeline(trace, axis, 2000);
    ASSERT_EQ(points.size(), 2000u);
    expect_faithful(trace, points);
    int dips = 0;
    for (const auto& p : points) {
        if (p.lo < 1.0) {
            ++dips;
            // The point holding frames 12345 and 12346 keeps the lower value, 0.1 at frame 12346.
            // Its hi is 1.0 from the still frames beside them.
            if (p.first_frame <= 12345 && p.last_frame >= 12345) {
                EXPECT_EQ(p.lo, 0.1);
                EXPECT_EQ(p.lowest_frame, 12346);
                EXPECT_EQ(p.hi, 1.0);
            }
        }
    }
    EXPECT_EQ(dips, 3);
    EXPECT_EQ(points.back().lo, 0.0);
    EXPECT_EQ(points.back().lowest_frame, 19999);
}

TEST(TimelineData, SeriesRangesSkipMissingValues) {
    auto trace = report_testing::still_trace(6);
    trace.series.push_back({"change", {0.5, std::nan(""), 0.25, std::nan(""), std::nan(""), 3.0}});
    const report::TimelineAxis axis(trace.frames, 0);
    // Frames in each pair are NaN-skipped. {0.25, NaN} gives hi 0.25 and {NaN, 3.0} gives lo 3.0.
    const auto points = report::fold_timeline(trace, axis, 3);  // frames {0,1} {2,3} {4,5}
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].series_lo[0], 0.5);
    EXPECT_EQ(points[1].series_hi[0], 0.25);
    EXPECT_EQ(points[2].series_lo[0], 3.0);
    const auto json = report::timeline_json(trace, axis, report::FrameLookup(trace.frames), points);
    EXPECT_EQ(json["series"][0]["name"], "change");
    // A point without a value reaches the page's script as null, which it leaves undrawn.
    const auto single = report::timeline_json(trace, axis, report::FrameLookup(trace.frames),
                                              report::fold_timeline(trace, axis, 6));
    EXPECT_EQ(single["series"][0]["lo"].dump(), "[0.5,null,0.25,null,null,3.0]");
    EXPECT_EQ(single["series"][0]["hi"].dump(), "[0.5,null,0.25,null,null,3.0]");
}

TEST(TimelineData, AxisIsTimeFromTheOriginOrElseFramePlace) {
    auto trace = report_testing::still_trace(5);
    // With an origin of −100 ms, frames at 0–160 ms map to 100–260.
    const report::TimelineAxis by_time(trace.frames, -100);
    EXPECT_TRUE(by_time.by_time());
    EXPECT_EQ(by_time.min(), 100.0);
    EXPECT_EQ(by_time.max(), 260.0);
    for (auto& f : trace.frames) {
        f.timestamp_ms = 0;  // e.g. file names without a number
    }
    // With all timestamps equal, the axis falls back to frame place. Place 1 of places 0..4 is
    // then 1/4 = 0.25 of the way.
    const report::TimelineAxis by_place(trace.frames, 0);
    EXPECT_FALSE(by_place.by_time());
    EXPECT_EQ(by_place.max(), 4.0);
    EXPECT_EQ(by_place.fraction(1.0), 0.25);
}

TEST(TimelineData, ScenesMeetAndFindingsSpanTheirFrames) {
    auto trace = report_testing::still_trace(10);
    // The third scene, 20–30, lies wholly past the ten frames and so gets no span.
    trace.scenes = {{0, 4, "STABLE"}, {4, 10, "ANIMATOR"}, {20, 30, "STABLE"}};
    report::Finding f;
    f.start_frame = 2;
    f.end_frame = 5;
    const report::FrameLookup lookup(trace.frames);
    const report::TimelineAxis axis(trace.frames, 0);
    const auto first = report::scene_span(trace.scenes[0], trace, axis, lookup);
    const auto second = report::scene_span(trace.scenes[1], trace, axis, lookup);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->x1, second->x0);  // no gap between adjacent scenes
    // The second scene runs to 10, past the last frame. Its span ends at frame 9 × 40 ms = 360.
    EXPECT_EQ(second->x1, 360.0);      // the last scene ends at the last frame
    EXPECT_FALSE(report::scene_span(trace.scenes[2], trace, axis, lookup));
    const auto span = report::finding_span(f, trace, axis, lookup);
    ASSERT_TRUE(span);
    // The finding spans from frame 2 to frame 5, that is 2 × 40 = 80 to 5 × 40 = 200, so its end
    // frame is included.
    EXPECT_EQ(span->x0, 80.0);
    EXPECT_EQ(span->x1, 200.0);
}

}  // namespace
