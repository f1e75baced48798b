/*
 * Tests the stable-scene region classifier: classify_region, which names the flash type of a
 * RegionTriple, and is_white_transition, its white-level rule checked on its own. A Scene builds
 * thirteen frames 100 ms apart and a diff list pointing into them. neutral() gives a triple that
 * fires no rule, and helpers such as picture_back, brief_change, white_levels and content reshape
 * it toward one rule. Table-driven cases then move single fields across each threshold, comparing
 * the named type (empty when none) or the rule's boolean.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "detectors/stable/stable_flash_classifier.hpp"

namespace {

using flash::RegionTriple;

// NaN is used to check that a missing measurement makes its comparison fail instead of firing a
// rule.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// Thirteen frames 100 ms apart with their diffs linked back to back; the frame under test
// is the last one. Keeps the diff list alive for the triples that point into it.
struct Scene {
    // Sized once to 13 and never resized, so the pointers held in diffs stay valid. A Scene must
    // not be copied or moved, since the copied diffs would still point into the original frames.
    flash::FrameList frames;
    std::vector<flash::FrameDiff> diffs;

    // Timestamps run 0, 100, … 1200 ms, so frame 12, the frame under test, sits at 1200, matching
    // the first_time that neutral() gives current and middle.
    Scene() : frames(13) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i].index = static_cast<int32_t>(i);
            frames[i].timestamp_ms = 100 * static_cast<int64_t>(i);
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            flash::FrameDiff d;
            d.frame = &frames[i];
            // Each diff is linked to the one before it by position; the first one gets -1.
            d.prev_diff = static_cast<int32_t>(i) - 1;
            diffs.push_back(d);
        }
    }

    // A triple whose measurements fire no rule: the areas stay one-coloured and alike
    // (pure 0.95 everywhere, template 0.95 > sf_white_mrt) and the picture does not come back.
    RegionTriple neutral() const {
        RegionTriple t;
        t.diffs = &diffs;
        // Current and middle both start at diff 12, so the look-back starts at zero frames and
        // only middle_frames_back moves it.
        t.current.first = 12;
        t.current.first_time = 1200;
        t.middle.first = 12;
        t.middle.first_time = 1200;  // 0 frames back
        t.similarity = {0.97f, 0.97f, 0.97f};
        t.templ = {1.0f, 0.95f, 0.95f};
        t.level = {200.0f, 200.0f, 200.0f};
        t.pure = {0.95f, 0.95f, 0.95f};
        // Kept low so that the extra checks for a one-coloured older picture stay off;
        // brief-change cases raise it to 0.95 to trigger them.
        t.older_global_pure = 0.3f;
        t.rect_area_ratio = 0.1;
        t.phase_older_middle = 0.1;
        t.phase_middle_current = 0.1;
        // 0.5 keeps the picture-back rule, which needs more than 0.9, from firing.
        t.template_full = 0.5;
        t.span_ms = 50;
        return t;
    }

    // Moves only the middle start time back by whole 100 ms frames. For example, 10 gives 200 ms,
    // 1000 ms before the current 1200; the cases accept 10 frames and reject 11.
    void middle_frames_back(RegionTriple& t, int frames_back) const {
        t.middle.first_time = 100 * (12 - frames_back);
    }
};

// The picture is back (template_full 0.95 > 0.9) while both later frames were poorly
// similar (0.7 and 0.75 < 0.8).
void picture_back(RegionTriple& t) {
    t.template_full = 0.95;
    t.similarity = {0.97f, 0.7f, 0.75f};
}

// A brief change of a mixed area: pure 0.86 -> 0.3 -> 0.3 (later areas <= 0.8, drops of
// 0.56 > 0.4), later similarities 0.4 / 0.45 (not in (0.5, 1]), no shift, area share 0.1,
// 90 ms < the short limit that pure[0] 0.86 > 0.85 selects.
void brief_change(RegionTriple& t) {
    t.pure = {0.86f, 0.3f, 0.3f};
    t.similarity = {0.97f, 0.4f, 0.45f};
    t.span_ms = 90;
}

// Levels 180 -> 120 -> 170 (opposite steps of 60 and 50 >= 20), pure 0.3 -> 0.82 -> 0.3,
// templates at most 0.9, frame similarities 0.9, 0.6, 0.7.
void white_levels(RegionTriple& t) {
    t.level = {180.0f, 120.0f, 170.0f};
    t.pure = {0.3f, 0.82f, 0.3f};
    t.templ = {1.0f, 0.9f, 0.9f};
    t.similarity = {0.9f, 0.6f, 0.7f};
}

// One-coloured, mixed, one-coloured again (0.95, 0.5, 0.95) with a middle similarity of
// 0.85 < 0.9. The white level rule passes its level step and then fails on 0.95 > 0.85.
void content(RegionTriple& t) {
    // Built on white_levels so the level step of the white rule passes. The pure, template and
    // similarity values below are then replaced, so that the white rule fails and the content rule
    // applies.
    white_levels(t);
    t.templ = {1.0f, 0.5f, 0.5f};
    t.pure = {0.95f, 0.5f, 0.95f};
    t.similarity = {0.97f, 0.85f, 0.96f};
}

// setup mutates a fresh neutral triple. expected is the flash_type_name of the result, or "" when
// classify_region returns no type.
struct Case {
    const char* name;
    std::function<void(const Scene&, RegionTriple&)> setup;
    std::string expected;
};

TEST(StableFlashClassifier, RulesFireInOrderOnTheirMeasurements) {
    const std::vector<Case> cases = {
        {"neutral measurements name nothing", [](const Scene&, RegionTriple&) {}, ""},
        {"look-back 10 frames is allowed",
         [](const Scene& s, RegionTriple& t) { picture_back(t); s.middle_frames_back(t, 10); },
         "stable_scene_change"},
        {"look-back 11 > 10 frames names nothing",
         [](const Scene& s, RegionTriple& t) { picture_back(t); s.middle_frames_back(t, 11); }, ""},
        {"picture back wins over a failing region rule",
         [](const Scene&, RegionTriple& t) { picture_back(t); }, "stable_scene_change"},
        {"picture back needs template_full above 0.9",
         [](const Scene&, RegionTriple& t) { picture_back(t); t.template_full = 0.9; }, ""},
        {"picture back needs the current similarity below 0.8",
         [](const Scene&, RegionTriple& t) { picture_back(t); t.similarity[2] = 0.8f; }, ""},
        {"picture back with a NaN similarity does not fire",
         [](const Scene&, RegionTriple& t) { picture_back(t); t.similarity[1] = nan_f; }, ""},
        {"brief change within the short limit",
         [](const Scene&, RegionTriple& t) { brief_change(t); }, "stable_scene_change"},
        {"brief change of 120 ms fails the short limit at pure 0.86",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.span_ms = 120; }, ""},
        {"pure 0.85 is not above 0.85, so the long limit takes 120 ms",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.pure[0] = 0.85f; t.span_ms = 120; },
         "stable_scene_change"},
        {"long limit is exclusive at 200 ms",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.pure[0] = 0.85f; t.span_ms = 200; }, ""},
        {"pure 0.9 skips the extra checks of a one-coloured older area",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.pure[0] = 0.9f; t.older_global_pure = 0.95f; },
         "stable_scene_change"},
        {"pure 0.91 with a one-coloured older picture is blocked",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.pure[0] = 0.91f; t.older_global_pure = 0.95f; },
         ""},
        {"later area above 0.8 is not a brief change",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.pure[2] = 0.81f; }, ""},
        {"area share 0.05 is enough",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.rect_area_ratio = 0.05; },
         "stable_scene_change"},
        {"area share 0.049 is too small",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.rect_area_ratio = 0.049; }, ""},
        {"a recognised shift blocks the brief change",
         [](const Scene&, RegionTriple& t) { brief_change(t); t.phase_older_middle = 0.6; }, ""},
        {"similarity exactly 1.0 with a drop of 0.1 blocks the brief change",
         [](const Scene&, RegionTriple& t) {
             // Older pure 0.4 to 0.3 is a drop of only 0.1. With the middle similarity at exactly
             // 1.0, the case expects no finding, while 1.01 below expects a scene change.
             brief_change(t);
             t.pure = {0.4f, 0.3f, 0.3f};
             t.similarity[1] = 1.0f;
         },
         ""},
        {"similarity 1.01 (negative correlation) does not block it",
         [](const Scene&, RegionTriple& t) {
             brief_change(t);
             t.pure = {0.4f, 0.3f, 0.3f};
             t.similarity[1] = 1.01f;
         },
         "stable_scene_change"},
        {"white level rule", [](const Scene&, RegionTriple& t) { white_levels(t); }, "stable_white_trans"},
        {"white level rule with an older level 210 > 200",
         [](const Scene&, RegionTriple& t) { white_levels(t); t.level[0] = 210.0f; }, ""},
        {"white level rule with middle pure 0.6: steps of 0.3 < 0.4",
         [](const Scene&, RegionTriple& t) { white_levels(t); t.pure[1] = 0.6f; }, ""},
        {"content flash", [](const Scene&, RegionTriple& t) { content(t); }, "stable_content"},
        {"content flash needs a frame similarity below 0.9",
         [](const Scene&, RegionTriple& t) { content(t); t.similarity = {0.97f, 0.92f, 0.96f}; }, ""},
        {"content flash with a NaN middle area does not fire",
         [](const Scene&, RegionTriple& t) { content(t); t.pure[1] = nan_f; }, ""},
    };
    // One Scene serves every case: the setups only read it, and each triple points into its diff
    // list.
    const Scene scene;
    for (const Case& c : cases) {
        // A fresh copy of neutral() per case, so no case's changes leak into the next.
        RegionTriple t = scene.neutral();
        c.setup(scene, t);
        // The thresholds quoted in the case names (0.85, 0.05, the 200 ms long limit and so on)
        // are those of a default-constructed RegionModeParams.
        const std::optional<flash::FlashType> type = flash::classify_region(t, flash::RegionModeParams{});
        EXPECT_EQ(type ? flash::flash_type_name(*type) : "", c.expected) << c.name;
    }
}

// The setup receives the parameters as well, so a case can move a limit instead of a measurement.
struct WhiteCase {
    const char* name;
    std::function<void(RegionTriple&, flash::RegionModeParams&)> setup;
    bool expected;
};

// Checks the white-level rule directly, without the earlier rules of classify_region getting in
// the way.
TEST(StableFlashClassifier, WhiteTransitionRule) {
    const std::vector<WhiteCase> cases = {
        {"levels 180, 120, 170", [](RegionTriple&, flash::RegionModeParams&) {}, true},
        {"a later template above 0.9", [](RegionTriple& t, flash::RegionModeParams&) { t.templ[2] = 0.91f; }, false},
        {"a NaN template does not exceed the limit", [](RegionTriple& t, flash::RegionModeParams&) { t.templ[1] = nan_f; }, true},
        {"all frame similarities above 0.95 and equal",
         [](RegionTriple& t, flash::RegionModeParams&) { t.similarity = {0.97f, 0.97f, 0.97f}; }, false},
        // mean 0.97, deviation sqrt((0.01^2 + 0.02^2 + 0.01^2) / 3) = 0.0141 >= 0.01
        {"all frame similarities above 0.95 but varying",
         [](RegionTriple& t, flash::RegionModeParams&) { t.similarity = {0.96f, 0.99f, 0.96f}; }, true},
        {"same direction steps of 30 < 40",
         [](RegionTriple& t, flash::RegionModeParams&) { t.level = {180.0f, 150.0f, 120.0f}; }, false},
        {"same direction steps of 50 >= 40",
         [](RegionTriple& t, flash::RegionModeParams&) { t.level = {180.0f, 130.0f, 80.0f}; }, true},
        {"opposite steps of 60 and 19 < 20",
         [](RegionTriple& t, flash::RegionModeParams&) { t.level = {180.0f, 120.0f, 139.0f}; }, false},
        {"middle level brighter than the older one",
         [](RegionTriple& t, flash::RegionModeParams&) { t.level = {120.0f, 180.0f, 120.0f}; }, false},
        // steps 0.56 and 0.52 pass the step rule, then 0.86 > 0.85 fails the level rule
        {"older area more one-coloured than 0.85",
         [](RegionTriple& t, flash::RegionModeParams&) { t.pure = {0.86f, 0.3f, 0.82f}; }, false},
        {"older area more one-coloured than the middle one",
         [](RegionTriple& t, flash::RegionModeParams&) { t.pure = {0.82f, 0.3f, 0.82f}; }, false},
        // max pure 0.6 <= 0.8 selects the pair rule; steps 0.5 and 0.45 reach 0.4
        {"pair rule", [](RegionTriple& t, flash::RegionModeParams&) { t.pure = {0.1f, 0.6f, 0.15f}; }, true},
        {"pair rule above its limit",
         [](RegionTriple& t, flash::RegionModeParams& p) {
             t.pure = {0.1f, 0.6f, 0.15f};
             // With the pair limit lowered to 0.5, the highest pure value, 0.6, is above it, and
             // the case expects the rule to fail.
             p.sf_white_pure_pair_max = 0.5f;
         },
         false},
    };
    const Scene scene;
    for (const WhiteCase& c : cases) {
        RegionTriple t = scene.neutral();
        // white_levels alone passes (the first case expects true), so each setup changes one thing
        // from a passing baseline.
        white_levels(t);
        // Reset per case, because a setup may change a limit such as sf_white_pure_pair_max.
        flash::RegionModeParams params;
        c.setup(t, params);
        EXPECT_EQ(flash::is_white_transition(t, params), c.expected) << c.name;
    }
}

}  // namespace
