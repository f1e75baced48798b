// A cell's measure cut into runs that go one way: build-ups over several frames, noise that
// does not end a run, and the run in progress at a break.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photosensitivity/run_cutter.hpp"

namespace {

// "from-to" frames of each run, then "|" and the runs that finish() gives.
std::string cut(const std::vector<double>& values, double tolerance = 0.01) {
    flash::RunCutter cutter(tolerance);
    std::string out;
    const auto put = [&out](const std::optional<flash::CellRun>& run) {
        if (run) {
            out += std::to_string(run->from.frame) + "-" + std::to_string(run->to.frame) +
                   (run->direction() > 0 ? "+ " : "- ");
        }
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        put(cutter.add({static_cast<int32_t>(i), values[i], false}));
    }
    out += "|";
    put(cutter.finish());
    return out;
}

TEST(RunCutter, CutsTheMeasureWhereItTurns) {
    const struct {
        const char* name;
        std::vector<double> values;
        std::string runs;
    } cases[] = {
        // A run lasts from the last frame at its start to the first frame at its end.
        {"a blink", {0, 0, 1, 1, 0, 0}, "1-2+ |3-4- "},
        {"at the start within the noise", {0, 0.005, 1}, "|1-2+ "},
        {"built up over three frames, then back in one", {0, 0.3, 0.6, 1, 0}, "0-3+ |3-4- "},
        {"a step back within the noise keeps the run", {0, 0.5, 0.495, 1, 1, 0}, "0-3+ |4-5- "},
        {"a step back beyond the noise ends it", {0, 0.5, 0.48, 1, 1, 0}, "0-1+ 1-2- 2-3+ |4-5- "},
        // Noise before the first move: the run starts at the lowest state.
        {"noise before a rise", {0.5, 0.497, 0.499, 0.496, 1.0}, "|3-4+ "},
        {"still within the noise: no run", {0.5, 0.505, 0.498, 0.5}, "|"},
        {"a plateau ends the run at its first frame", {0, 1, 1, 1, 0.5}, "0-1+ |3-4- "},
        {"a fall first", {1, 1, 0, 0, 1}, "1-2- |3-4+ "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut(c.values), c.runs) << c.name;
    }
}

TEST(RunCutter, RunsCarryTheirEndStatesAndStartAfreshAfterFinish) {
    flash::RunCutter cutter(1.0);
    EXPECT_FALSE(cutter.add({0, 0.0, false}));
    EXPECT_FALSE(cutter.add({1, 300.0, true}));
    const auto up = cutter.add({2, 10.0, false});
    ASSERT_TRUE(up);
    EXPECT_EQ(up->from.frame, 0);
    EXPECT_FALSE(up->from.saturated);
    EXPECT_EQ(up->to.frame, 1);
    EXPECT_TRUE(up->to.saturated);
    EXPECT_DOUBLE_EQ(up->size(), 300.0);
    const auto down = cutter.finish();
    ASSERT_TRUE(down);
    EXPECT_EQ(down->direction(), -1);
    EXPECT_EQ(down->to.frame, 2);
    // After a break the next state is a new start, not the end of a run.
    EXPECT_FALSE(cutter.add({7, 500.0, false}));
    EXPECT_FALSE(cutter.finish());
}

}  // namespace
