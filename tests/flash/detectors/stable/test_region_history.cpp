#include <gtest/gtest.h>

#include <vector>

#include "detectors/stable/region_history.hpp"

namespace {

using flash::DiffRect;
using flash::HistoryEntry;
using flash::RegionHistory;

DiffRect rect(double left, double right, double top, double bottom) {
    return {left, right, top, bottom, right - left, bottom - top};
}

TEST(RegionHistory, OverlapRatioIsTheCoveredShareOfTheSmallerRectangle) {
    struct Case {
        const char* name;
        DiffRect p, q;
        double expected;
    };
    const std::vector<Case> cases = {
        {"edges only touch", rect(0, 10, 0, 10), rect(10, 20, 0, 10), 0.0},
        {"disjoint", rect(0, 10, 0, 10), rect(30, 40, 30, 40), 0.0},
        {"small one inside a large one", rect(0, 300, 0, 200), rect(40, 50, 40, 50), 1.0},
        {"half of equal rectangles", rect(0, 10, 0, 10), rect(5, 15, 0, 10), 0.5},
        // intersection 2 x 2 = 4 of areas 100 and 16: max(0.04, 0.25)
        {"corner of a small one", rect(0, 10, 0, 10), rect(8, 12, 8, 12), 0.25},
        {"a rectangle without area", rect(0, 10, 0, 10), rect(2, 2, 2, 8), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(flash::overlap_ratio(c.p, c.q), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(flash::overlap_ratio(c.q, c.p), c.expected) << c.name << " (swapped)";
    }
}

// Frames 100 ms apart from timestamp 0, one diff per frame.
struct Scene {
    flash::FrameList frames;
    std::vector<flash::FrameDiff> diffs;

    explicit Scene(std::size_t n) : frames(n) {
        for (std::size_t i = 0; i < n; ++i) {
            frames[i].index = static_cast<int32_t>(i);
            frames[i].timestamp_ms = 100 * static_cast<int64_t>(i);
        }
        for (std::size_t i = 0; i < n; ++i) {
            flash::FrameDiff d;
            d.frame = &frames[i];
            d.prev_diff = static_cast<int32_t>(i) - 1;
            diffs.push_back(d);
        }
    }
};

HistoryEntry entry(int32_t origin, int32_t last, DiffRect r = rect(10, 50, 10, 50)) {
    HistoryEntry e;
    e.origin = origin;
    e.last = last;
    e.rects = {r};
    return e;
}

std::vector<int32_t> origins(const std::vector<HistoryEntry>& entries) {
    std::vector<int32_t> out;
    for (const HistoryEntry& e : entries) {
        out.push_back(e.origin);
    }
    return out;
}

TEST(RegionHistory, PruningUsesTheOriginOfTheNewestAndTheLastFrameOfTheOthers) {
    const Scene s(10);
    // reference times: 300 (last of the first), 500 (last of the second), 500 (origin of
    // the newest; its last frame, 800, does not count)
    const RegionHistory base{500, {entry(1, 3), entry(3, 5), entry(5, 8)}, 0};
    struct Case {
        int64_t bound;
        std::vector<int32_t> kept;
    };
    for (const Case& c : {Case{300, {}}, Case{301, {1}}, Case{500, {1}}, Case{501, {1, 3, 5}}}) {
        RegionHistory h = base;
        flash::prune_history(h, s.diffs, c.bound);
        EXPECT_EQ(origins(h.entries), c.kept) << "bound " << c.bound;
    }
}

TEST(RegionHistory, SelectionDropsRecentChangesForGoodEvenTheNewest) {
    const Scene s(10);
    // Frame 9 (900 ms) is under test: the bound is 400. Reference times: 300 (last frame
    // of the first entry), 600 (last frame of the second), 600 (origin of the newest).
    RegionHistory h{500, {entry(1, 3), entry(3, 6), entry(6, 9)}, 0};
    const auto selected = flash::select_history(h, s.diffs, 9, rect(10, 50, 10, 50), 0.5);
    EXPECT_EQ(origins(selected), std::vector<int32_t>{1});
    EXPECT_EQ(origins(h.entries), std::vector<int32_t>{1});
}

TEST(RegionHistory, SelectionLooksAtTheTenNewestOverlappingEntries) {
    const Scene s(20);
    RegionHistory h{500, {}, 0};
    // Twelve old entries of one region, except that entry 5 lies elsewhere and entry 1
    // lies elsewhere but began at time 0 (frame 0).
    h.entries.push_back(entry(0, 1, rect(200, 240, 100, 140)));
    for (int32_t o = 1; o <= 11; ++o) {
        const DiffRect where = o == 5 ? rect(200, 240, 100, 140) : rect(12, 48, 12, 48);
        h.entries.push_back(entry(o, o + 1, where));
    }
    h.entries.back().last = 19;
    // Frame 19 (1900 ms): bound 1400, every reference time (at most 1100) is earlier.
    const DiffRect probe = rect(10, 50, 10, 50);
    auto selected = flash::select_history(h, s.diffs, 19, probe, 0.5);
    // The ten newest have origins 2 … 11; origin 5 does not overlap.
    EXPECT_EQ(origins(selected), (std::vector<int32_t>{2, 3, 4, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(h.entries.size(), 12u);

    // Once it is among the ten newest, the entry that began at time 0 is taken whatever
    // its rectangles.
    h.entries.erase(h.entries.begin() + 1, h.entries.begin() + 3);
    selected = flash::select_history(h, s.diffs, 19, probe, 0.5);
    EXPECT_EQ(origins(selected), (std::vector<int32_t>{0, 3, 4, 6, 7, 8, 9, 10, 11}));
}

TEST(RegionHistory, OverlapMustExceedTheLimit) {
    const Scene s(20);
    // Half of the probe is covered: selected with a limit of 0.49, not with 0.5.
    for (const auto& [limit, count] : {std::pair{0.49, 1u}, std::pair{0.5, 0u}}) {
        RegionHistory h{500, {entry(1, 19, rect(100, 110, 0, 10))}, 0};
        EXPECT_EQ(flash::select_history(h, s.diffs, 19, rect(105, 115, 0, 10), limit).size(), count)
            << limit;
    }
}

}  // namespace
