// A cell's measure cut into runs that go one way: build-ups over several frames, noise that
// does not end a run, the steps that carry a change, and the run in progress at a break.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photosensitivity/run_cutter.hpp"

namespace {

// "first-last" step of each run and its way ("crept" without a step beyond the noise),
// then "|" and the run that finish() gives.
std::string cut(const std::vector<double>& values, double tolerance = 0.01) {
    flash::RunCutter cutter(tolerance);
    std::string out;
    const auto put = [&out](const std::optional<flash::CellRun>& run) {
        if (run) {
            out += run->first_step < 0 ? std::string("crept")
                                       : std::to_string(run->first_step) + "-" + std::to_string(run->last_step);
            out += run->direction() > 0 ? "+ " : "- ";
        }
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        put(cutter.add({static_cast<int32_t>(i), values[i], false}));
    }
    out += "|";
    put(cutter.finish());
    return out;
}

TEST(RunCutter, CutsTheMeasureWhereItTurnsAndKeepsTheStepsThatCarryTheChange) {
    const struct {
        const char* name;
        std::vector<double> values;
        std::string runs;
    } cases[] = {
        {"a blink", {0, 0, 1, 1, 0, 0}, "2-2+ |4-4- "},
        {"built up over three frames, then back in one", {0, 0.3, 0.6, 1, 0}, "1-3+ |4-4- "},
        {"a step back within the noise keeps the run", {0, 0.5, 0.495, 1, 1, 0}, "1-3+ |5-5- "},
        {"a step back beyond the noise ends it", {0, 0.5, 0.48, 1, 1, 0}, "1-1+ 2-2- 3-3+ |5-5- "},
        {"noise before a rise", {0.5, 0.497, 0.499, 0.496, 1.0}, "|4-4+ "},
        {"still within the noise: no run", {0.5, 0.505, 0.498, 0.5}, "|"},
        {"a plateau", {0, 1, 1, 1, 0.5}, "1-1+ |4-4- "},
        {"a fall first", {1, 1, 0, 0, 1}, "2-2- |4-4+ "},
        // An encoder settling creeps the measure before and after a change: the change
        // itself is the one step that moved it further than the noise.
        {"creeping up, then a jump", {0, 0.008, 0.016, 0.024, 0.032, 1.0, 1.0}, "|5-5+ "},
        {"creeping on after a fall", {1, 0, -0.008, -0.016, -0.024}, "|1-1- "},
        {"a slow fade never steps beyond the noise", {0, 0.005, 0.01, 0.015, 0.02, 0.025}, "|crept+ "},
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
    EXPECT_EQ(down->first_step, 2);
    // After a break the next state is a new start, not the end of a run.
    EXPECT_FALSE(cutter.add({7, 500.0, false}));
    EXPECT_FALSE(cutter.finish());
}

}  // namespace
