// Which frames a finding's filmstrip shows, and a failing window's of the photosensitivity
// check.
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

// A failing window shows, for each of its first four flashes, the frame before it and its
// first frame, each frame once, with that flash's area.
TEST(Filmstrip, AFailingWindowShowsTheChangeOfItsFirstFourFlashes) {
    const report::RunTrace trace = report_testing::still_trace(40);
    const report::FrameLookup lookup(trace.frames);
    report::FlashCount count;
    // Flashes starting at frames 0, 3, 4, 10, 20 and one at a frame the run lacks.
    for (const int32_t start : {0, 3, 4, 10, 20}) {
        count.flashes.push_back({start, start + 1, start * 40, start * 40 + 40, report::Outline{start, 0, 8, 8}});
    }
    count.flashes.push_back({99, 100, 3960, 4000, {}});
    const struct {
        const char* name;
        std::vector<std::size_t> flashes;
        std::vector<std::size_t> places;
        std::vector<ShotRole> roles;
        std::vector<int> outlined_from;  // the flash whose area each frame carries (its x)
    } cases[] = {
        {"the first flash at the first frame has no frame before", {0, 1}, {0, 2, 3}, {I, B, I}, {0, 3, 3}},
        {"a flash right after another shares its frame", {1, 2}, {2, 3, 4}, {B, I, I}, {3, 3, 4}},
        {"only the first four", {1, 2, 3, 4}, {2, 3, 4, 9, 10, 19, 20}, {B, I, I, B, I, B, I}, {3, 3, 4, 10, 10, 20, 20}},
        {"a flash the run lacks is left out", {5, 3}, {9, 10}, {B, I}, {10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report::FlashWindow window;
        window.flashes = c.flashes;
        std::vector<std::size_t> places;
        std::vector<ShotRole> roles;
        std::vector<int> outlined_from;
        for (const report::WindowShot& s : report::window_shots(window, count, lookup)) {
            places.push_back(s.shot.place);
            roles.push_back(s.shot.role);
            outlined_from.push_back(s.area.x);
        }
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(roles, c.roles);
        EXPECT_EQ(outlined_from, c.outlined_from);
    }
}

}  // namespace
