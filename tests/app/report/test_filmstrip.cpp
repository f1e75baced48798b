// Which frames a finding's filmstrip shows.
#include <gtest/gtest.h>

#include "filmstrip.hpp"
#include "report_fixture.hpp"

namespace {

using report::ShotRole;

struct StripCase {
    const char* name;
    std::size_t frames;
    int32_t first;
    int32_t last;
    std::vector<std::size_t> places;
    std::vector<ShotRole> roles;  // empty: the frame before and after, all others inside
};

class Filmstrip : public ::testing::TestWithParam<StripCase> {};

TEST_P(Filmstrip, ShowsNeighboursAndEvenlySampledFrames) {
    const StripCase& c = GetParam();
    const report::RunTrace trace = report_testing::still_trace(c.frames);
    const report::FrameLookup lookup(trace.frames);
    report::Finding finding;
    finding.start_frame = c.first;
    finding.end_frame = c.last;
    const auto shots = report::filmstrip_shots(finding, trace.frames, lookup);
    std::vector<std::size_t> places;
    std::vector<ShotRole> roles;
    for (const auto& s : shots) {
        places.push_back(s.place);
        roles.push_back(s.role);
    }
    EXPECT_EQ(places, c.places);
    std::vector<ShotRole> expected = c.roles;
    if (expected.empty() && !c.places.empty()) {
        expected.assign(c.places.size(), ShotRole::inside);
        expected.front() = ShotRole::before;
        expected.back() = ShotRole::after;
    }
    EXPECT_EQ(roles, expected);
}

const auto I = ShotRole::inside;
const auto B = ShotRole::before;
const auto A = ShotRole::after;

INSTANTIATE_TEST_SUITE_P(
    Cases, Filmstrip,
    ::testing::Values(
        StripCase{"one_frame", 10, 4, 4, {3, 4, 5}, {}},
        StripCase{"eight_frames_all_shown", 20, 5, 12, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {}},
        // Nine frames: eight samples, first and last kept, spread evenly.
        StripCase{"nine_frames_sampled", 20, 5, 13, {4, 5, 6, 7, 8, 10, 11, 12, 13, 14}, {}},
        StripCase{"long_finding_sampled", 1000, 100, 799, {99, 100, 200, 300, 400, 499, 599, 699, 799, 800}, {}},
        StripCase{"at_the_first_frame", 10, 0, 1, {0, 1, 2}, {I, I, A}},
        StripCase{"at_the_last_frame", 10, 8, 9, {7, 8, 9}, {B, I, I}},
        StripCase{"whole_recording", 2, 0, 1, {0, 1}, {I, I}},
        // Ranges reaching past the recording keep to its frames.
        StripCase{"beyond_the_end", 10, 8, 50, {7, 8, 9}, {B, I, I}},
        StripCase{"outside_the_recording", 10, 20, 30, {}, {}},
        StripCase{"reversed", 10, 6, 5, {}, {}}),
    [](const ::testing::TestParamInfo<StripCase>& p) { return std::string(p.param.name); });

TEST(Filmstrip, FollowsFrameNumbersThatAreNotPlaces) {
    report::RunTrace trace = report_testing::still_trace(6);
    for (auto& f : trace.frames) {
        f.index += 100;  // 100..105
    }
    const report::FrameLookup lookup(trace.frames);
    report::Finding finding;
    finding.start_frame = 102;
    finding.end_frame = 103;
    const auto shots = report::filmstrip_shots(finding, trace.frames, lookup);
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots.front().place, 1u);
    EXPECT_EQ(shots.back().place, 4u);
}

}  // namespace
