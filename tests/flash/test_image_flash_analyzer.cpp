#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "detectors/detector_set.hpp"
#include "detectors/flash_detector.hpp"
#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "frame_fixtures.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "png_fixtures.hpp"
#include "test_support.hpp"

namespace {

using flash::FlashFinding;
using flash::FlashType;
using flash::FrameList;
using flash::SceneSegment;
using flash::SceneType;
using flash::SceneView;
using testing_support::block_row;
using testing_support::flat_gray;
using testing_support::ramp_gray;
using testing_support::TempDir;
using testing_support::write_frames;

struct Call {
    int32_t start;
    int32_t end;
    SceneType kind;
    bool operator==(const Call& o) const { return start == o.start && end == o.end && kind == o.kind; }
};

using Script = std::function<std::vector<FlashFinding>(const SceneView&, flash::FrameStore&)>;

// A detector whose answer is given by the test; it records every call.
class ScriptedDetector : public flash::FlashDetector {
public:
    ScriptedDetector(Script script, std::vector<Call>* calls, std::function<bool(SceneType)> takes)
        : script_(std::move(script)), calls_(calls), takes_(std::move(takes)) {}

    bool takes(SceneType type) const override { return takes_(type); }

    std::vector<FlashFinding> detect(const SceneView& scene, flash::FrameStore& store) const override {
        calls_->push_back({scene.start, scene.end, scene.kind});
        return script_(scene, store);
    }

private:
    Script script_;
    std::vector<Call>* calls_;
    std::function<bool(SceneType)> takes_;
};

std::vector<FlashFinding> nothing(const SceneView&, flash::FrameStore&) { return {}; }

// Records the calls of four detectors that take scenes as the default set's do: 0 STABLE,
// 1 ANIMATOR, 2 every other type, 3 every scene.
struct Harness {
    std::vector<Call> calls[4];
    Script scripts[4] = {nothing, nothing, nothing, nothing};
    int factory_calls = 0;

    flash::DetectorSet detectors() {
        const std::function<bool(SceneType)> takes[4] = {
            [](SceneType t) { return t == SceneType::STABLE; },
            [](SceneType t) { return t == SceneType::ANIMATOR; },
            [](SceneType t) { return t != SceneType::STABLE && t != SceneType::ANIMATOR; },
            [](SceneType) { return true; },
        };
        flash::DetectorSet set;
        for (std::size_t i = 0; i < 4; ++i) {
            set.push_back(std::make_unique<ScriptedDetector>(scripts[i], &calls[i], takes[i]));
        }
        return set;
    }

    flash::DetectorFactory factory() {
        return [this](const flash::FlashParams&) {
            ++factory_calls;
            return detectors();
        };
    }
};

// Frames that no detector reads: only their index and time matter.
FrameList plain_frames(int n) {
    FrameList frames(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        frames[static_cast<std::size_t>(i)].index = i;
        frames[static_cast<std::size_t>(i)].timestamp_ms = 100 * i;
        frames[static_cast<std::size_t>(i)].path = "frame" + std::to_string(i);
    }
    return frames;
}

// One finding over the whole segment, of the given type.
Script whole_segment(FlashType type) {
    return [type](const SceneView& scene, flash::FrameStore&) {
        return std::vector<FlashFinding>{scene.finding(scene[scene.start], scene[scene.end - 1], type)};
    };
}

flash::Dispatched dispatch(const FrameList& frames, const std::vector<SceneSegment>& segments, Harness& h) {
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    return flash::dispatch_segments(frames, measured, segments, h.detectors(), store);
}

// ---- dispatch ------------------------------------------------------------------------

TEST(DispatchSegments, EachSceneTypeGoesToItsDetectorAndEmptySegmentsAreSkipped) {
    const FrameList frames = plain_frames(8);
    Harness h;
    h.scripts[0] = whole_segment(FlashType::stable_video);
    h.scripts[1] = whole_segment(FlashType::motional_swipe_pure);
    h.scripts[2] = whole_segment(FlashType::special_follow_hand_pure);
    h.scripts[3] = whole_segment(FlashType::full_frame_flash);
    const std::vector<SceneSegment> segments = {
        {0, 2, SceneType::STABLE},
        {2, 2, SceneType::ANIMATOR},  // start == end: skipped
        {5, 3, SceneType::SPECIAL},   // start > end: skipped
        {2, 4, SceneType::ANIMATOR},
        {4, 5, SceneType::SPECIAL},
        {5, 6, static_cast<SceneType>(7)},   // unknown type: special detector, named STABLE
        {6, 8, static_cast<SceneType>(-1)},  // likewise
    };
    const flash::Dispatched out = dispatch(frames, segments, h);

    const SceneType S = SceneType::STABLE;
    EXPECT_EQ(h.calls[0], (std::vector<Call>{{0, 2, S}}));
    EXPECT_EQ(h.calls[1], (std::vector<Call>{{2, 4, SceneType::ANIMATOR}}));
    EXPECT_EQ(h.calls[2], (std::vector<Call>{{4, 5, SceneType::SPECIAL}, {5, 6, S}, {6, 8, S}}));
    // The detector of every scene sees each of them, with the same kind.
    EXPECT_EQ(h.calls[3], (std::vector<Call>{{0, 2, S}, {2, 4, SceneType::ANIMATOR}, {4, 5, SceneType::SPECIAL},
                                             {5, 6, S}, {6, 8, S}}));
    // Findings come in segment order, within a segment the scene type's detector first,
    // and carry the scene kind the detector was given.
    ASSERT_EQ(out.findings.size(), 10u);
    const FlashType full = FlashType::full_frame_flash;
    const std::pair<FlashType, SceneType> expected[] = {
        {FlashType::stable_video, S},
        {full, S},
        {FlashType::motional_swipe_pure, SceneType::ANIMATOR},
        {full, SceneType::ANIMATOR},
        {FlashType::special_follow_hand_pure, SceneType::SPECIAL},
        {full, SceneType::SPECIAL},
        {FlashType::special_follow_hand_pure, S},
        {full, S},
        {FlashType::special_follow_hand_pure, S},
        {full, S}};
    for (std::size_t i = 0; i < out.findings.size(); ++i) {
        EXPECT_EQ(out.findings[i].flash_type, expected[i].first) << i;
        EXPECT_EQ(out.findings[i].scene, expected[i].second) << i;
    }
    EXPECT_TRUE(out.lost.empty());
}

// The default detectors take the scenes the harness above stands in for.
TEST(DispatchSegments, TheDefaultDetectorsTakeScenesByType) {
    const flash::DetectorSet set = flash::make_default_detectors(flash::FlashParams{});
    struct Case {
        SceneType type;
        std::vector<bool> taken;  // stable, motional, special, full frame, moving
    };
    const Case cases[] = {
        {SceneType::STABLE, {true, false, false, true, true}},
        {SceneType::ANIMATOR, {false, true, false, true, true}},
        {SceneType::SPECIAL, {false, false, true, true, true}},
        {static_cast<SceneType>(7), {false, false, true, true, true}},
        {static_cast<SceneType>(-1), {false, false, true, true, true}},
    };
    ASSERT_EQ(set.size(), 5u);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < set.size(); ++i) {
            EXPECT_EQ(set[i]->takes(c.type), c.taken[i]) << "type " << static_cast<int>(c.type) << ", detector " << i;
        }
    }
}

// A detector added to the set is one more entry: it sees the scenes it takes, and its
// findings follow those of the detectors before it.
TEST(DispatchSegments, AnAddedDetectorRunsInItsPlaceInTheList) {
    const FrameList frames = plain_frames(6);
    Harness h;
    h.scripts[2] = whole_segment(FlashType::special_follow_hand_pure);
    h.scripts[3] = whole_segment(FlashType::full_frame_flash);
    flash::DetectorSet set = h.detectors();
    std::vector<Call> added_calls;
    set.push_back(std::make_unique<ScriptedDetector>(whole_segment(FlashType::stable_content), &added_calls,
                                                     [](SceneType t) { return t == SceneType::SPECIAL; }));
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    const flash::Dispatched out = flash::dispatch_segments(
        frames, measured, {{0, 3, SceneType::STABLE}, {3, 6, SceneType::SPECIAL}}, set, store);
    EXPECT_EQ(added_calls, (std::vector<Call>{{3, 6, SceneType::SPECIAL}}));
    ASSERT_EQ(out.findings.size(), 4u);
    EXPECT_EQ(out.findings[0].flash_type, FlashType::full_frame_flash);
    EXPECT_EQ(out.findings[1].flash_type, FlashType::special_follow_hand_pure);
    EXPECT_EQ(out.findings[2].flash_type, FlashType::full_frame_flash);
    EXPECT_EQ(out.findings[3].flash_type, FlashType::stable_content);
}

TEST(DispatchSegments, AThrowingDetectorLosesOnlyItsOwnFindingsOfTheSegmentAndSaysWhy) {
    const FrameList frames = plain_frames(8);
    Harness h;
    // The stable detector fails on its second segment only, with an OpenCV error whose
    // text spans lines; the motional one always fails, with something that is not even an
    // exception class.
    h.scripts[0] = [](const SceneView& scene, flash::FrameStore& store) {
        if (scene.start == 4) {
            throw cv::Exception(cv::Error::StsAssert, "boom", "detect", "file.cpp", 7);
        }
        return whole_segment(FlashType::stable_video)(scene, store);
    };
    h.scripts[1] = [](const SceneView&, flash::FrameStore&) -> std::vector<FlashFinding> { throw 42; };
    h.scripts[2] = [](const SceneView& scene, flash::FrameStore& store) {
        std::vector<FlashFinding> two = whole_segment(FlashType::special_follow_hand_pure)(scene, store);
        two.push_back(whole_segment(FlashType::special_follow_hand_low_similarity)(scene, store).front());
        return two;
    };
    // The detector of every scene fails on the SPECIAL scene only, after its finding.
    h.scripts[3] = [](const SceneView& scene, flash::FrameStore& store) {
        if (scene.kind == SceneType::SPECIAL) {
            throw std::runtime_error("every scene: fails here");
        }
        return whole_segment(FlashType::full_frame_flash)(scene, store);
    };
    const std::vector<SceneSegment> segments = {
        {0, 2, SceneType::STABLE}, {2, 4, SceneType::ANIMATOR}, {4, 6, SceneType::STABLE},
        {6, 7, SceneType::SPECIAL}, {7, 8, SceneType::STABLE}};
    const flash::Dispatched out = dispatch(frames, segments, h);

    // Where the scene type's detector fails, the detector of every scene still reports,
    // and the other way round.
    const std::pair<FlashType, int32_t> expected[] = {
        {FlashType::stable_video, 0},
        {FlashType::full_frame_flash, 0},
        {FlashType::full_frame_flash, 2},
        {FlashType::full_frame_flash, 4},
        {FlashType::special_follow_hand_pure, 6},
        {FlashType::special_follow_hand_low_similarity, 6},
        {FlashType::stable_video, 7},  // dispatch goes on after a failure
        {FlashType::full_frame_flash, 7}};
    ASSERT_EQ(out.findings.size(), std::size(expected));
    for (std::size_t i = 0; i < out.findings.size(); ++i) {
        EXPECT_EQ(out.findings[i].flash_type, expected[i].first) << i;
        EXPECT_EQ(out.findings[i].start_frame, expected[i].second) << i;
    }

    ASSERT_EQ(out.lost.size(), 3u);
    EXPECT_EQ(out.lost[0].segment, (SceneSegment{2, 4, SceneType::ANIMATOR}));
    EXPECT_EQ(out.lost[0].error, "unknown error");
    EXPECT_EQ(out.lost[1].segment, (SceneSegment{4, 6, SceneType::STABLE}));
    EXPECT_NE(out.lost[1].error.find("boom"), std::string::npos) << out.lost[1].error;
    EXPECT_EQ(out.lost[1].error.find('\n'), std::string::npos) << "one line: " << out.lost[1].error;
    EXPECT_EQ(out.lost[2].segment, (SceneSegment{6, 7, SceneType::SPECIAL}));
    EXPECT_EQ(out.lost[2].error, "every scene: fails here");
}

// ---- run -----------------------------------------------------------------------------

TEST(ImageFlashAnalyzer, FewerThanTwoFramesAreLeftUntouched) {
    for (const std::size_t n : {0u, 1u}) {
        Harness h;
        FrameList frames = plain_frames(static_cast<int>(n));
        if (n == 1) {
            frames[0].similarity = 0.25f;
        }
        flash::FileFeed feed(frames);
        const flash::Analysis a = flash::ImageFlashAnalyzer(flash::FlashParams{}, h.factory()).run(feed);
        EXPECT_TRUE(a.findings.empty());
        EXPECT_EQ(h.factory_calls, 0) << "no detector is created";
        ASSERT_EQ(a.frames.size(), n);
        EXPECT_EQ(a.full_frame_change, std::vector<float>(n, 0.0f));
        if (n == 1) {
            EXPECT_EQ(a.frames[0].similarity, 0.25f);
            EXPECT_EQ(a.frames[0].prev, nullptr);
            EXPECT_EQ(a.frames[0].next, nullptr);
        }
    }
}

TEST(ImageFlashAnalyzer, SimilarityPassStoresRoundedSimilaritiesAndLinks) {
    TempDir dir;
    // Centred block levels and their correlation m, stored as 1 - m when m < 0:
    //  A (150, -50, -50, -50) vs B (-50, 150, -50, -50): m = -1/3 -> 1.333 after rounding;
    //  B vs its inverse: m = -1 -> 2;
    //  the inverse vs an unreadable frame, and that frame vs X: 0;
    //  X (100, -100, 0, 0) vs Y (100, 0, -100, 0): m = 0.5;
    //  Y vs a frame of another size: 0.
    const cv::Mat b = block_row({10, 210, 10, 10});
    const std::vector<cv::Mat> images = {
        block_row({210, 10, 10, 10}), b, 255 - b, cv::Mat(),
        block_row({200, 0, 100, 100}), block_row({200, 100, 0, 100}), ramp_gray(8, 30)};
    const float expected[] = {0.7f, 1.333f, 2.0f, 0.0f, 0.0f, 0.5f, 0.0f};

    struct Mode { int32_t slots; bool retain; };
    for (const Mode m : {Mode{0, false}, Mode{1, true}, Mode{-3, false}, Mode{2, false}, Mode{8, true}}) {
        FrameList files = write_frames(dir, images);
        files[0].similarity = 0.7f;  // frame 0 keeps what the source gave it
        flash::FileFeed feed(files);
        flash::FlashParams p;
        p.pass.io_ring_slots = m.slots;
        p.pass.retain_gray_cache = m.retain;
        Harness h;
        const flash::Analysis a = flash::ImageFlashAnalyzer(p, h.factory()).run(feed);
        ASSERT_EQ(a.frames.size(), images.size());
        for (std::size_t i = 0; i < a.frames.size(); ++i) {
            EXPECT_EQ(a.frames[i].similarity, expected[i]) << "slots " << m.slots << " frame " << i;
            EXPECT_EQ(a.frames[i].prev, i == 0 ? nullptr : &a.frames[i - 1]) << i;
            EXPECT_EQ(a.frames[i].next, i + 1 == a.frames.size() ? nullptr : &a.frames[i + 1]) << i;
        }
    }
}

TEST(ImageFlashAnalyzer, FindingsArePostprocessedAndGetRelativeTimes) {
    TempDir dir;
    FrameList files = write_frames(dir, {flat_gray(8, 8, 0), flat_gray(8, 8, 0), flat_gray(8, 8, 0),
                                         flat_gray(8, 8, 0)});  // 1000, 1040, 1080, 1120 ms
    files[1].display_path = "video:frame=1";
    flash::FileFeed feed(files);
    flash::FlashParams p;
    p.step.video_start_timestamp = 1000;
    Harness h;
    // On its first call, whatever the segment, the detector reports two touching findings
    // out of order; the times relative to the recording's start are the analyzer's to set.
    const Script once = [calls = std::make_shared<int>(0)](const SceneView& scene, flash::FrameStore&) {
        if ((*calls)++ > 0) {
            return std::vector<FlashFinding>{};
        }
        return std::vector<FlashFinding>{
            flash::make_finding(scene[1], scene[2], FlashType::stable_content, scene.kind),
            flash::make_finding(scene[0], scene[1], FlashType::stable_white_trans, scene.kind)};
    };
    h.scripts[0] = h.scripts[1] = h.scripts[2] = once;
    const flash::Analysis a = flash::ImageFlashAnalyzer(p, h.factory()).run(feed);

    // Sorted, then merged at 1040: the earlier finding absorbs the later one's end.
    ASSERT_EQ(a.findings.size(), 1u);
    const FlashFinding& f = a.findings[0];
    EXPECT_EQ(f.flash_type, FlashType::stable_white_trans);
    EXPECT_EQ(f.start_time_ms, 1000);
    EXPECT_EQ(f.end_time_ms, 1080);
    EXPECT_EQ(f.during_time_ms, 40);
    EXPECT_EQ(f.video_start_time_ms, 0);
    EXPECT_EQ(f.video_end_time_ms, 80);
    EXPECT_EQ(f.start_frame, 0);
    EXPECT_EQ(f.end_frame, 2);
    EXPECT_EQ(f.path_start, files[0].path) << "no display name: the path is reported";
    EXPECT_EQ(f.path_end, "video:frame=1");
    EXPECT_EQ(h.factory_calls, 1);
}

TEST(ImageFlashAnalyzer, AFailingDetectorDoesNotFailTheRun) {
    TempDir dir;
    flash::FileFeed feed(write_frames(dir, {flat_gray(8, 8, 0), flat_gray(8, 8, 9)}));
    Harness h;
    const Script fail = [](const SceneView&, flash::FrameStore&) -> std::vector<FlashFinding> {
        throw std::runtime_error("detector failed");
    };
    h.scripts[0] = h.scripts[1] = h.scripts[2] = fail;
    flash::Analysis a;
    EXPECT_NO_THROW(a = flash::ImageFlashAnalyzer(flash::FlashParams{}, h.factory()).run(feed));
    EXPECT_TRUE(a.findings.empty());
    ASSERT_EQ(a.lost_segments.size(), 1u);
    EXPECT_EQ(a.lost_segments[0].segment, (SceneSegment{0, 2, SceneType::STABLE}));
    EXPECT_EQ(a.lost_segments[0].error, "detector failed");
}

TEST(ImageFlashAnalyzer, RetainedGrayFramesServeTheDetectors) {
    struct Mode { bool retain; int32_t slots; };
    for (const Mode m : {Mode{true, 0}, Mode{true, 8}, Mode{false, 0}, Mode{false, 8}}) {
        const std::string mode = std::string(m.retain ? "retain" : "no cache") + ", slots " + std::to_string(m.slots);
        SCOPED_TRACE(mode);
        TempDir dir;
        std::vector<cv::Mat> images;
        for (int k = 0; k < 7; ++k) {
            images.push_back(ramp_gray(10, 12, 40 * k));
        }
        flash::FileFeed feed(write_frames(dir, images));
        flash::FlashParams p;
        p.pass.retain_gray_cache = m.retain;
        p.pass.io_ring_slots = m.slots;

        // On its first call a detector removes every frame file and loads all frames
        // again: only a run that keeps every gray frame can still answer for all of them.
        // Every call also sees the summaries the run's pass measured of every frame.
        std::vector<cv::Mat> loaded;
        std::vector<std::size_t> summaries_seen;
        const Script load_all = [&](const SceneView& scene, flash::FrameStore& store) {
            summaries_seen.push_back(scene.measured.summaries().size());
            if (loaded.empty()) {
                for (const flash::FrameRecord& r : scene.frames) {
                    std::filesystem::remove(r.path);
                }
                for (const flash::FrameRecord& r : scene.frames) {
                    loaded.push_back(store.gray(r));
                }
            }
            return std::vector<FlashFinding>{};
        };
        Harness h;
        h.scripts[0] = h.scripts[1] = h.scripts[2] = load_all;
        flash::ImageFlashAnalyzer(p, h.factory()).run(feed);

        ASSERT_FALSE(summaries_seen.empty());
        for (const std::size_t seen : summaries_seen) {
            EXPECT_EQ(seen, images.size());
        }
        ASSERT_EQ(loaded.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (m.retain) {
                ASSERT_EQ(loaded[i].size(), images[i].size()) << "frame " << i;
                EXPECT_EQ(cv::norm(loaded[i], images[i], cv::NORM_INF), 0.0) << "frame " << i;
            }
        }
        // Without the full cache at most the last few frames decoded are still in memory.
        if (!m.retain) {
            EXPECT_TRUE(loaded[0].empty());
        }
    }
}

// The full-frame change comes with every run, from either pass, whether or not the
// full-frame detector is on; the detector reports only when switched on.
TEST(ImageFlashAnalyzer, FullFrameChangeComesWithEveryRunTheFlashOnlyWhenSwitchedOn) {
    // A still dark page of text lines with one white frame (6) and one unreadable frame (13).
    cv::Mat page(48, 24, CV_8UC1, cv::Scalar(30));
    for (int y = 2; y + 2 < page.rows; y += 6) {
        page.rowRange(y, y + 2).setTo(200);
    }
    std::vector<cv::Mat> images(20, page);
    images[6] = flat_gray(48, 24, 255);
    images[13] = cv::Mat();
    std::vector<float> change(images.size(), 0.0f);
    change[6] = change[7] = 1.0f;
    for (const int32_t slots : {0, 8}) {
        for (const bool on : {false, true}) {
            SCOPED_TRACE(testing::Message() << "slots " << slots << (on ? ", switched on" : ""));
            TempDir dir;
            flash::FileFeed feed(write_frames(dir, images));
            flash::FlashParams p;
            p.pass.io_ring_slots = slots;
            p.full_frame.full_frame_flash = on;
            const flash::Analysis a = flash::ImageFlashAnalyzer(p).run(feed);
            EXPECT_EQ(a.full_frame_change, change);
            if (!on) {
                EXPECT_TRUE(a.findings.empty());
                continue;
            }
            ASSERT_EQ(a.findings.size(), 1u);
            const FlashFinding& f = a.findings[0];
            EXPECT_EQ(f.flash_type, FlashType::full_frame_flash);
            EXPECT_EQ(f.scene, SceneType::STABLE);
            EXPECT_EQ(f.start_frame, 6);
            EXPECT_EQ(f.end_frame, 7) << "the first frame after the run";
            EXPECT_EQ(f.during_time_ms, a.frames[7].timestamp_ms - a.frames[6].timestamp_ms);
        }
    }
}

TEST(ImageFlashAnalyzer, ABrokenDetectorSetFailsTheRun) {
    struct Case { const char* name; flash::DetectorFactory factory; };
    const Case cases[] = {
        {"factory throws", [](const flash::FlashParams&) -> flash::DetectorSet {
             throw std::runtime_error("no detectors");
         }},
        {"empty detector entry", [](const flash::FlashParams&) {
             flash::DetectorSet set;
             set.push_back(nullptr);
             return set;
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        flash::FileFeed feed(write_frames(dir, {ramp_gray(6, 6), ramp_gray(6, 6, 7)}));
        EXPECT_ANY_THROW(flash::ImageFlashAnalyzer(flash::FlashParams{}, c.factory).run(feed)) << c.name;
    }
}

TEST(ImageFlashAnalyzer, ADecodeErrorLeavesTheRun) {
    // cv::imread raises on the oversized frame instead of returning an empty image.
    TempDir dir;
    const FrameList files =
        write_frames(dir, {block_row({0, 50}), block_row({50, 0}), cv::Mat(), block_row({0, 50})});
    testing_support::write_oversized_png(files[2].path);
    for (const int32_t slots : {4, 0}) {
        flash::FileFeed feed(files);
        flash::FlashParams params;
        params.pass.io_ring_slots = slots;
        params.pass.retain_gray_cache = true;
        EXPECT_THROW(flash::ImageFlashAnalyzer(params).run(feed), cv::Exception) << "slots " << slots;
    }
}

}  // namespace
