#include <gtest/gtest.h>

#include <utility>

#include "detectors/special_detector.hpp"
#include "frame_series.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "test_support.hpp"

namespace {

using testing_support::column_image;
using testing_support::evenly_timed;
using testing_support::frame_series;
using testing_support::TempDir;
using Span = std::pair<int32_t, int32_t>;

// Gray images of 4 rows; ratios follow from the columns (tolerance 1, every other level
// at least 10 apart). "kN": 16 columns, N of them at level 10 and the rest at distinct
// levels 50, 60, ...: pure ratio N/16 (k2 0.125, k6 0.375, k8 0.5, k14 0.875); its left
// half (8 columns) has ratio N/8, or 1 from N = 8 on.
//   lefthalf: columns 0-3 and 8-15 at 10, 4-7 distinct: ratio 0.75, left half 4/8 = 0.5.
//   leftlow:  columns 0-2 and 8-15 at 10, 3-7 distinct: ratio 0.6875, left half 0.375.
//   odd15:    15 columns, 0-2 and 7-14 at 10: the left half is columns 0-6 (15 / 2 = 7)
//             with 3/7 at level 10; rounding up to 8 columns would give 4/8 = 0.5.
//   thin:     one column at 10: ratio 1 but too narrow for a left half.
class SpecialImages {
public:
    SpecialImages() {
        for (int n : {2, 6, 8, 14}) {
            add("k" + std::to_string(n), with_tens(16, n));
        }
        add("lefthalf", mixed(16, {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15}));
        add("leftlow", mixed(16, {0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15}));
        add("odd15", mixed(15, {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14}));
        add("thin", {10});
    }

    std::vector<std::filesystem::path> paths(const std::vector<std::string>& keys) const {
        std::vector<std::filesystem::path> out;
        for (const auto& key : keys) {
            out.push_back(dir_ / (key + ".png"));  // "missing" is never written
        }
        return out;
    }

private:
    static std::vector<int> with_tens(int width, int tens) {
        std::vector<int> cols;
        for (int c = 0; c < width; ++c) {
            cols.push_back(c < tens ? 10 : 50 + 10 * (c - tens));
        }
        return cols;
    }
    static std::vector<int> mixed(int width, const std::vector<int>& tens_columns) {
        std::vector<int> cols(static_cast<std::size_t>(width));
        int distinct = 50;
        for (int c = 0; c < width; ++c) {
            const bool ten = std::find(tens_columns.begin(), tens_columns.end(), c) != tens_columns.end();
            cols[static_cast<std::size_t>(c)] = ten ? 10 : (distinct += 10);
        }
        return cols;
    }
    void add(const std::string& key, const std::vector<int>& cols) {
        testing_support::write_image(dir_ / (key + ".png"), column_image(cols, 4));
    }

    TempDir dir_;
};

std::vector<Span> spans_of(const std::vector<flash::FlashFinding>& findings, flash::FlashType type) {
    std::vector<Span> out;
    for (const auto& f : findings) {
        EXPECT_EQ(f.flash_type, type);
        out.emplace_back(f.start_frame, f.end_frame);
    }
    return out;
}

// The detector as a run builds it, on the SPECIAL scene [start, end).
std::vector<flash::FlashFinding> detect(const flash::FlashParams& p, const flash::FrameList& frames, int32_t start,
                                        int32_t end) {
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    const flash::SpecialFlashDetector detector(p.follow_hand, p.similarity);
    return detector.detect({frames, measured, start, end, flash::SceneType::SPECIAL}, store);
}

void keep(flash::FlashParams&) {}

struct SpikeCase {
    std::string name;
    std::vector<std::string> images;
    std::vector<float> sims;     // empty: 0 for frame 0, 0.95 after it
    std::vector<int64_t> times;  // empty: 16 ms apart
    void (*tune)(flash::FlashParams&);
    int32_t start;
    std::vector<Span> expected;
};

std::vector<float> steady_sims(std::size_t n) {
    std::vector<float> sims(n, 0.95f);
    sims[0] = 0.0f;
    return sims;
}

TEST(SpecialDetector, PureSpikes) {
    const SpecialImages images;
    const std::vector<SpikeCase> cases = {
        // 0.125 -> 0.875 rises, -> 0.125 falls; steps 0.75, span 32 ms, left half of k14
        // all at level 10.
        {"spike", {"k2", "k14", "k2"}, {}, {}, keep, 0, {{0, 2}}},
        {"span equal to the maximum passes", {"k2", "k14", "k2"}, {}, {0, 150, 300}, keep, 0,
         {{0, 2}}},
        {"span one millisecond over fails", {"k2", "k14", "k2"}, {}, {0, 150, 301}, keep, 0, {}},
        // Steps of 0.25 against a spike limit of 0.25: neither a rise nor a fall.
        {"change equal to the spike limit", {"k2", "k6", "k2"}, {}, {},
         [](flash::FlashParams& p) { p.follow_hand.special_pure_spike = 0.25; }, 0, {}},
        // Same steps against 0.1875: a spike with both steps 0.25; left half of k6 is 6/8.
        {"change above the spike limit", {"k2", "k6", "k2"}, {}, {},
         [](flash::FlashParams& p) { p.follow_hand.special_pure_spike = 0.1875; }, 0, {{0, 2}}},
        {"smaller step equal to the minimum passes", {"k2", "k6", "k2"}, {}, {},
         [](flash::FlashParams& p) {
             p.follow_hand.special_pure_spike = 0.1875;
             p.follow_hand.special_pure_step_min = 0.25;
         },
         0, {{0, 2}}},
        {"smaller step below the minimum fails", {"k2", "k6", "k2"}, {}, {},
         [](flash::FlashParams& p) {
             p.follow_hand.special_pure_spike = 0.1875;
             p.follow_hand.special_pure_step_min = 0.3125;
         },
         0, {}},
        // Rises at 1 and 2 (0.375 each; the second changes nothing), fall at 3. The fall
        // sample (0.5) equals the peak sample 1 (0.5): second step 0, rejected.
        {"fall compared with the peak", {"k2", "k8", "k14", "k8"}, {}, {}, keep, 0, {}},
        // Rise at 1; falls at 2 (0.875 -> 0.5) and 3 (0.5 -> 0.125), both against peak 1.
        {"rise, fall and second fall", {"k2", "k14", "k8", "k2"}, {}, {}, keep, 0,
         {{0, 2}, {0, 3}}},
        {"fall without a pending rise", {"k14", "k2", "k2"}, {}, {}, keep, 0, {}},
        // Two spikes on a still stretch (steady similarities never cancel a rise). The
        // second rise (sample 5, 376 ms) comes more than the span after the sample before
        // the first rise (0 ms): it replaces the pending rise, and its own spike is found.
        {"second spike more than the span later", {"k2", "k14", "k2", "k2", "k2", "k14", "k2"}, {},
         {0, 16, 32, 200, 360, 376, 392}, keep, 0, {{0, 2}, {4, 6}}},
        // The literal rule keeps the first rise: the second fall is 392 ms after sample 0.
        {"second spike more than the span later, literal rule", {"k2", "k14", "k2", "k2", "k2", "k14", "k2"}, {},
         {0, 16, 32, 200, 360, 376, 392}, [](flash::FlashParams& p) { p.similarity.exact_match_as_change = true; },
         0, {{0, 2}}},
        // The second rise exactly the span after sample 0 does not replace the first
        // rise, against which its fall (316 ms) is too late.
        {"second rise exactly the span later", {"k2", "k14", "k2", "k2", "k14", "k2"}, {},
         {0, 16, 32, 200, 300, 316}, keep, 0, {{0, 2}}},
        // Within the span the first rise stays: both falls are tested against it.
        {"second spike within the span", {"k2", "k14", "k2", "k14", "k2"}, {}, {}, keep, 0, {{0, 2}, {0, 4}}},
        // Frame 2 is neither a rise nor a fall; its similarity equals the break.
        {"break equal to the threshold keeps the rise", {"k2", "k14", "k14", "k2"},
         {0.0f, 0.95f, 0.5f, 0.95f}, {}, keep, 0, {{0, 3}}},
        {"break below the threshold cancels the rise", {"k2", "k14", "k14", "k2"},
         {0.0f, 0.95f, 0.4375f, 0.95f}, {}, keep, 0, {}},
        {"rise and fall frames never cancel", {"k2", "k14", "k2"}, {0.0f, 0.1f, 0.1f}, {}, keep,
         0, {{0, 2}}},
        {"left half ratio equal to the minimum passes", {"k2", "lefthalf", "k2"}, {}, {}, keep, 0,
         {{0, 2}}},
        {"left half ratio below the minimum fails", {"k2", "leftlow", "k2"}, {}, {}, keep, 0, {}},
        {"odd width rounds the left half down", {"k2", "odd15", "k2"}, {}, {}, keep, 0, {}},
        {"peak one pixel wide", {"k2", "thin", "k2"}, {}, {}, keep, 0, {}},
        {"two frames", {"k2", "k14"}, {}, {}, keep, 0, {}},
        // The unreadable frame measures 0: 0 -> 0.875 is a rise.
        {"unreadable frame measures zero", {"missing", "k14", "k2"}, {}, {}, keep, 0, {{0, 2}}},
        // Segment from frame 2: samples k2, k14, k2 of frames 2, 3, 4.
        {"segment not at the start", {"k14", "k14", "k2", "k14", "k2"}, {}, {}, keep, 2,
         {{2, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.images.size();
        const auto sims = c.sims.empty() ? steady_sims(n) : c.sims;
        const auto times = c.times.empty() ? evenly_timed(n, 16) : c.times;
        const flash::FrameList frames = frame_series(images.paths(c.images), sims, times);
        flash::FlashParams p;
        c.tune(p);
        EXPECT_EQ(spans_of(detect(p, frames, c.start, static_cast<int32_t>(n)),
                           flash::FlashType::special_follow_hand_pure),
                  c.expected);
    }
}

struct IsolatedCase {
    std::string name;
    std::vector<float> sims;
    double surround_min;
    int32_t window;
    std::vector<Span> expected;
};

TEST(SpecialDetector, IsolatedOddFrames) {
    const SpecialImages images;
    // Frame 4 resembles neither neighbour: similarities 4 and 5 are low (i = 5). With the
    // window 3 the surround holds similarities 2-4 and 6-8; frame 4's own 0.5 is in it.
    const std::vector<float> odd = {0.0f, 0.95f, 0.95f, 0.95f, 0.5f, 0.5f, 0.95f, 0.95f, 0.95f, 0.95f};
    auto with = [&odd](std::size_t k, float v) {
        auto s = odd;
        s[k] = v;
        return s;
    };
    const std::vector<float> early = {0.0f, 0.95f, 0.95f, 0.5f, 0.5f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f};
    const std::vector<float> too_early = {0.0f, 0.95f, 0.5f, 0.5f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f, 0.95f};
    const std::vector<float> at_limits = {0.0f, 0.95f, 0.95f, 0.95f, 0.6f, 0.6f, 0.95f, 0.95f, 0.95f, 0.95f};
    const std::vector<float> nine(odd.begin(), odd.end() - 1);
    const std::vector<float> two_odd = {0.0f, 0.95f, 0.95f, 0.95f, 0.5f, 0.5f, 0.5f, 0.95f, 0.95f, 0.95f, 0.95f};

    const std::vector<IsolatedCase> cases = {
        {"default thresholds report nothing", odd, 0.9, 3, {}},
        {"surround minimum at the pair's level", odd, 0.5, 3, {{3, 5}}},
        {"similarities at both limits", at_limits, 0.6, 3, {{3, 5}}},
        // i + w + 1 = 9 is not below 9 frames.
        {"too close to the end", nine, 0.5, 3, {}},
        {"earliest position i = w + 1", early, 0.5, 3, {{2, 4}}},
        {"before the earliest position", too_early, 0.5, 3, {}},
        {"lower similarity inside the right window", with(7, 0.4f), 0.5, 3, {}},
        {"lower similarity beyond the right window", with(9, 0.4f), 0.5, 3, {{3, 5}}},
        {"lower similarity inside the left window", with(2, 0.4f), 0.5, 3, {}},
        {"window 1 looks at one neighbour a side", with(7, 0.4f), 0.5, 1, {{3, 5}}},
        {"window 0 behaves as 1", with(7, 0.4f), 0.5, 0, {{3, 5}}},
        {"negative window behaves as 1", with(7, 0.4f), 0.5, -4, {{3, 5}}},
        // With the window clamped to 1 the left window still holds similarity 4 (0.5).
        {"window 0 with the default surround minimum", odd, 0.9, 0, {}},
        {"window larger than the segment", odd, 0.5, 2147483647, {}},
        {"two neighbouring odd positions", two_odd, 0.5, 3, {{3, 5}, {4, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> keys(c.sims.size(), "k8");  // equal ratios: no spikes
        const flash::FrameList frames =
            frame_series(images.paths(keys), c.sims, evenly_timed(c.sims.size(), 16));
        flash::FlashParams p;
        p.follow_hand.special_surround_sim_min = c.surround_min;
        p.follow_hand.special_surround_window = c.window;
        EXPECT_EQ(spans_of(detect(p, frames, 0, static_cast<int32_t>(frames.size())),
                           flash::FlashType::special_follow_hand_low_similarity),
                  c.expected);
    }
}

// An isolated frame at 3-5 and a spike at 10-12: spikes are listed first, whatever their time.
TEST(SpecialDetector, SpikesComeBeforeIsolatedFrames) {
    const SpecialImages images;
    std::vector<std::string> keys(14, "k2");
    keys[11] = "k14";
    std::vector<float> sims(14, 0.95f);
    sims[0] = 0.0f;
    sims[4] = sims[5] = 0.5f;
    const flash::FrameList frames = frame_series(images.paths(keys), sims, evenly_timed(14, 16));
    flash::FlashParams p;
    p.follow_hand.special_surround_sim_min = 0.5;
    const auto findings = detect(p, frames, 0, 14);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].flash_type, flash::FlashType::special_follow_hand_pure);
    EXPECT_EQ(findings[0].start_frame, 10);
    EXPECT_EQ(findings[0].end_frame, 12);
    EXPECT_EQ(findings[0].start_time_ms, 160);
    EXPECT_EQ(findings[0].end_time_ms, 192);
    EXPECT_EQ(findings[1].flash_type, flash::FlashType::special_follow_hand_low_similarity);
    EXPECT_EQ(findings[1].start_frame, 3);
    EXPECT_EQ(findings[1].end_frame, 5);
    EXPECT_EQ(findings[1].path_start, frames[3].path);
    EXPECT_EQ(findings[1].path_end, frames[5].path);
    for (const auto& f : findings) {
        EXPECT_EQ(f.scene, flash::SceneType::SPECIAL);
    }
}

TEST(SpecialDetector, SegmentsOutsideTheFramesYieldNothing) {
    const SpecialImages images;
    const flash::FrameList frames =
        frame_series(images.paths({"k2", "k14", "k2"}), steady_sims(3), evenly_timed(3, 16));
    const Span ranges[] = {{-1, 3}, {0, 4}, {1, 2}, {2, 2}, {3, 0}, {-2147483647 - 1, 2147483647}};
    for (const auto& [start, end] : ranges) {
        SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
        EXPECT_TRUE(detect(flash::FlashParams{}, frames, start, end).empty());
    }
}

}  // namespace
