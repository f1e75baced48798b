// The broadcast rule's bands at their edges: four and seven transitions within a closed
// second, extended flashing at exactly 4 s within 5 s and just over, places of the field
// counted apart, and changes in opposite phase counted as one transition.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/transition_bands.hpp"

namespace {

using flash::BandStretch;
using flash::CellMask;
using flash::FieldCover;
using flash::SeenFlash;

// A 64 x 64 frame, the field a third of it each way; frames 10 ms apart.
constexpr int64_t kStepMs = 10;

FieldCover cover() {
    const flash::CellLayout layout = flash::cell_layout(cv::Size(64, 64), 1.0 / 3, 1.0 / 3);
    return FieldCover(layout, flash::field_cells(layout, 1.0 / 3, 1.0 / 3));
}

// The cells whose pixels lie left of `right` and at or right of `left`.
CellMask cells_between(const FieldCover& c, int left, int right) {
    CellMask mask(static_cast<std::size_t>(c.layout().cells()), 0);
    for (int32_t cell = 0; cell < c.layout().cells(); ++cell) {
        const flash::PixelRect r = c.layout().cell_rect(cell);
        mask[static_cast<std::size_t>(cell)] = r.x >= left && r.x + r.width <= right ? 1 : 0;
    }
    return mask;
}

// One-frame transitions at the given times (ms) over `cells`.
std::vector<SeenFlash> at_times(const std::vector<int64_t>& ms, const CellMask& cells) {
    std::vector<SeenFlash> out;
    for (const int64_t t : ms) {
        const auto frame = static_cast<int32_t>(t / kStepMs);
        out.push_back({frame, frame, cells});
    }
    return out;
}

// Every `every` ms from `from` to `to`, both included.
std::vector<int64_t> series(int64_t from, int64_t to, int64_t every) {
    std::vector<int64_t> out;
    for (int64_t t = from; t <= to; t += every) {
        out.push_back(t);
    }
    return out;
}

std::vector<int64_t> frame_times(int64_t until_ms) { return series(0, until_ms, kStepMs); }

using Spans = std::vector<std::pair<int64_t, int64_t>>;

Spans spans_of(const std::vector<BandStretch>& band) {
    Spans out;
    for (const BandStretch& b : band) {
        out.emplace_back(b.start_time_ms, b.end_time_ms);
    }
    return out;
}

TEST(TransitionBands, TheBandsAtTheirEdges) {
    const FieldCover c = cover();
    const CellMask whole = cells_between(c, 0, 64);
    const auto join = [](std::vector<int64_t> a, const std::vector<int64_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        std::vector<int64_t> times;
        int32_t most;
        Spans warning, extended, failing;
    } cases[] = {
        {"three in a second", {100, 500, 1100}, 3, {}, {}, {}},
        {"four, the first and the last 1000 ms apart", {100, 400, 700, 1100}, 4, {{100, 1100}}, {}, {}},
        {"four, 1010 ms apart", {100, 400, 700, 1110}, 3, {}, {}, {}},
        {"seven over 1020 ms", {100, 270, 440, 610, 780, 950, 1120}, 6, {{100, 1120}}, {}, {}},
        {"seven, the first and the last 1000 ms apart", {100, 250, 400, 550, 700, 850, 1100}, 7, {}, {}, {{100, 1100}}},
        {"flashing for exactly 4 s", series(0, 4000, 250), 5, {{0, 4000}}, {}, {}},
        {"flashing for 4.01 s", join(series(0, 4000, 250), {4010}), 5, {}, {{0, 4010}}, {}},
        // 3 s and 1.5 s of flashing 0.51 s apart: 4.5 s within 5 s, over both.
        {"two stretches within 5 s", join(series(0, 3000, 250), series(3510, 5010, 250)), 5, {}, {{0, 3000}, {3510, 5010}},
         {}},
        // 0.5 s of rest more: no 5 s holds more than 3.99 s of them.
        {"two stretches further apart", join(series(0, 3000, 250), series(4010, 5510, 250)), 5,
         {{0, 3000}, {4010, 5510}}, {}, {}},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.name);
        const flash::TransitionBands bands = flash::count_transition_bands(at_times(c_.times, whole), frame_times(7000), c);
        EXPECT_EQ(bands.max_per_second, c_.most);
        EXPECT_EQ(spans_of(bands.warning), c_.warning);
        EXPECT_EQ(spans_of(bands.extended), c_.extended);
        EXPECT_EQ(spans_of(bands.failing), c_.failing);
    }
}

// Flashing on the left for 3 s and then on the right for 3 s: no one field holds both, so
// neither place flashes for more than 4 s; one area covering both is extended flashing.
TEST(TransitionBands, PlacesOfTheFieldAreCountedApart) {
    const FieldCover c = cover();
    std::vector<SeenFlash> apart = at_times(series(0, 3000, 250), cells_between(c, 0, 16));
    const std::vector<SeenFlash> right = at_times(series(3250, 6000, 250), cells_between(c, 48, 64));
    apart.insert(apart.end(), right.begin(), right.end());
    const flash::TransitionBands bands = flash::count_transition_bands(apart, frame_times(7000), c);
    EXPECT_EQ(spans_of(bands.warning), (Spans{{0, 3000}, {3250, 6000}}));
    EXPECT_TRUE(bands.extended.empty());

    const flash::TransitionBands together =
        flash::count_transition_bands(at_times(series(0, 6000, 250), cells_between(c, 0, 64)), frame_times(7000), c);
    EXPECT_EQ(spans_of(together.extended), (Spans{{0, 6000}}));
    EXPECT_EQ(together.extended[0].transitions.size(), 25u);
}

// An inverting checkerboard of large squares: half the cells brighter, half darker, at the
// same steps, is one transition of both areas; changes one after the other stay apart.
TEST(TransitionBands, ChangesInOppositePhaseAreOneTransition) {
    const FieldCover c = cover();
    const CellMask left = cells_between(c, 0, 32);
    const CellMask right = cells_between(c, 32, 64);
    const std::vector<flash::Transition> changes = {
        {1, 10, 10, left}, {-1, 10, 11, right},  // together
        {1, 20, 20, right},                      // alone
        {-1, 21, 21, left},                      // right after, no overlap
    };
    const std::vector<flash::CountedTransition> counted = flash::counted_transitions(changes);
    ASSERT_EQ(counted.size(), 3u);
    EXPECT_EQ(counted[0].direction, 0);
    EXPECT_EQ(counted[0].span.start_frame, 10);
    EXPECT_EQ(counted[0].span.end_frame, 11);
    CellMask both = left;
    for (std::size_t i = 0; i < both.size(); ++i) {
        both[i] |= right[i];
    }
    EXPECT_EQ(counted[0].span.cells, both);
    EXPECT_EQ(counted[1].direction, 1);
    EXPECT_EQ(counted[2].direction, -1);
    EXPECT_EQ(counted[2].span.start_frame, 21);
}

}  // namespace
