#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "frames/gray_cache.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using flash::FlashFinding;
using flash::FrameList;
using flash::SceneSegment;
using flash::SceneType;
using testing_support::block_row;
using testing_support::flat_gray;
using testing_support::ramp_gray;
using testing_support::TempDir;
using testing_support::write_frames;

struct Call {
    int32_t start;
    int32_t end;
    std::string scene;
    bool operator==(const Call& o) const { return start == o.start && end == o.end && scene == o.scene; }
};

using Script = std::function<std::vector<FlashFinding>(const FrameList&, int32_t, int32_t,
                                                       const std::string&)>;

// A detector whose answer is given by the test; it records every call.
class ScriptedDetector : public flash::FlashDetector {
public:
    ScriptedDetector(Script script, std::vector<Call>* calls)
        : script_(std::move(script)), calls_(calls) {}

    std::vector<FlashFinding> detect(const FrameList& frames, int32_t start, int32_t end,
                                     const std::string& scene) const override {
        calls_->push_back({start, end, scene});
        return script_(frames, start, end, scene);
    }

private:
    Script script_;
    std::vector<Call>* calls_;
};

std::vector<FlashFinding> nothing(const FrameList&, int32_t, int32_t, const std::string&) {
    return {};
}

// Records the calls of each dispatch slot: 0 stable, 1 motional, 2 special.
struct Harness {
    std::vector<Call> calls[3];
    Script scripts[3] = {nothing, nothing, nothing};
    int factory_calls = 0;

    flash::DetectorSet detectors() {
        flash::DetectorSet set;
        for (std::size_t i = 0; i < set.size(); ++i) {
            set[i] = std::make_unique<ScriptedDetector>(scripts[i], &calls[i]);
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

// One finding over the whole segment, typed after the detector that found it.
Script whole_segment(const std::string& type) {
    return [type](const FrameList& frames, int32_t start, int32_t end, const std::string& scene) {
        return std::vector<FlashFinding>{flash::make_finding(
            frames[static_cast<std::size_t>(start)], frames[static_cast<std::size_t>(end - 1)], 0, type, scene)};
    };
}

// ---- dispatch ------------------------------------------------------------------------

TEST(DispatchSegments, EachSceneTypeGoesToItsDetectorAndEmptySegmentsAreSkipped) {
    const FrameList frames = plain_frames(8);
    Harness h;
    h.scripts[0] = whole_segment("stable");
    h.scripts[1] = whole_segment("motional");
    h.scripts[2] = whole_segment("special");
    const std::vector<SceneSegment> segments = {
        {0, 2, SceneType::STABLE},
        {2, 2, SceneType::ANIMATOR},  // start == end: skipped
        {5, 3, SceneType::SPECIAL},   // start > end: skipped
        {2, 4, SceneType::ANIMATOR},
        {4, 5, SceneType::SPECIAL},
        {5, 6, static_cast<SceneType>(7)},   // unknown type: special detector, named STABLE
        {6, 8, static_cast<SceneType>(-1)},  // likewise
    };
    const std::vector<FlashFinding> found = flash::dispatch_segments(frames, segments, h.detectors());

    EXPECT_EQ(h.calls[0], (std::vector<Call>{{0, 2, "STABLE"}}));
    EXPECT_EQ(h.calls[1], (std::vector<Call>{{2, 4, "ANIMATOR"}}));
    EXPECT_EQ(h.calls[2], (std::vector<Call>{{4, 5, "SPECIAL"}, {5, 6, "STABLE"}, {6, 8, "STABLE"}}));
    // Findings come in segment order and carry the scene name the detector was given.
    ASSERT_EQ(found.size(), 5u);
    const std::pair<std::string, std::string> expected[] = {
        {"stable", "STABLE"}, {"motional", "ANIMATOR"}, {"special", "SPECIAL"},
        {"special", "STABLE"}, {"special", "STABLE"}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].flash_type, expected[i].first) << i;
        EXPECT_EQ(found[i].scene, expected[i].second) << i;
    }
}

TEST(DispatchSegments, AThrowingDetectorLosesOnlyItsOwnSegment) {
    const FrameList frames = plain_frames(8);
    Harness h;
    // The stable detector fails on its second segment only; the motional one always
    // fails, with something that is not even an exception class.
    h.scripts[0] = [](const FrameList& f, int32_t start, int32_t end, const std::string& scene) {
        if (start == 4) {
            throw cv::Exception(cv::Error::StsAssert, "boom", "detect", __FILE__, __LINE__);
        }
        return whole_segment("stable")(f, start, end, scene);
    };
    h.scripts[1] = [](const FrameList&, int32_t, int32_t, const std::string&) -> std::vector<FlashFinding> {
        throw 42;
    };
    h.scripts[2] = [](const FrameList& f, int32_t start, int32_t end, const std::string& scene) {
        std::vector<FlashFinding> two = whole_segment("special-1")(f, start, end, scene);
        two.push_back(whole_segment("special-2")(f, start, end, scene).front());
        return two;
    };
    const std::vector<SceneSegment> segments = {
        {0, 2, SceneType::STABLE}, {2, 4, SceneType::ANIMATOR}, {4, 6, SceneType::STABLE},
        {6, 7, SceneType::SPECIAL}, {7, 8, SceneType::STABLE}};
    const std::vector<FlashFinding> found = flash::dispatch_segments(frames, segments, h.detectors());

    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].start_frame, 0);
    EXPECT_EQ(found[1].flash_type, "special-1");
    EXPECT_EQ(found[2].flash_type, "special-2");
    EXPECT_EQ(found[3].start_frame, 7) << "dispatch goes on after a failure";
}

// ---- run -----------------------------------------------------------------------------

TEST(ImageFlashAnalyzer, FewerThanTwoFramesAreLeftUntouched) {
    for (const std::size_t n : {0u, 1u}) {
        Harness h;
        flash::FlashParams p;
        p.retain_gray_cache = true;
        FrameList frames = plain_frames(static_cast<int>(n));
        if (n == 1) {
            frames[0].similarity = 0.25f;
        }
        flash::GrayCache outer(1);
        const flash::GrayCacheScope scope(&outer);
        EXPECT_TRUE(flash::ImageFlashAnalyzer(p, h.factory()).run(frames).empty());
        EXPECT_EQ(h.factory_calls, 0) << "no detector is created";
        EXPECT_EQ(flash::GrayCache::current(), &outer);
        if (n == 1) {
            EXPECT_EQ(frames[0].similarity, 0.25f);
            EXPECT_EQ(frames[0].prev, nullptr);
            EXPECT_EQ(frames[0].next, nullptr);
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
        FrameList frames = write_frames(dir, images);
        frames[0].similarity = 0.7f;  // frame 0 keeps what the source gave it
        flash::FlashParams p;
        p.io_ring_slots = m.slots;
        p.retain_gray_cache = m.retain;
        Harness h;
        flash::ImageFlashAnalyzer(p, h.factory()).run(frames);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].similarity, expected[i]) << "slots " << m.slots << " frame " << i;
            EXPECT_EQ(frames[i].prev, i == 0 ? nullptr : &frames[i - 1]) << i;
            EXPECT_EQ(frames[i].next, i + 1 == frames.size() ? nullptr : &frames[i + 1]) << i;
        }
    }
}

TEST(ImageFlashAnalyzer, FindingsArePostprocessedAndGetRelativeTimes) {
    TempDir dir;
    FrameList frames = write_frames(dir, {flat_gray(8, 8, 0), flat_gray(8, 8, 0), flat_gray(8, 8, 0),
                                          flat_gray(8, 8, 0)});  // 1000, 1040, 1080, 1120 ms
    frames[1].display_path = "video:frame=1";
    flash::FlashParams p;
    p.video_start_timestamp = 1000;
    Harness h;
    // On its first call, whatever the segment, the detector reports two touching findings
    // out of order, built with a wrong start time (0) for the relative times.
    const Script once = [calls = std::make_shared<int>(0)](const FrameList& f, int32_t, int32_t,
                                                            const std::string& scene) {
        if ((*calls)++ > 0) {
            return std::vector<FlashFinding>{};
        }
        return std::vector<FlashFinding>{flash::make_finding(f[1], f[2], 0, "later", scene),
                                         flash::make_finding(f[0], f[1], 0, "earlier", scene)};
    };
    h.scripts[0] = h.scripts[1] = h.scripts[2] = once;
    const std::vector<FlashFinding> found = flash::ImageFlashAnalyzer(p, h.factory()).run(frames);

    // Sorted, then merged at 1040: the earlier finding absorbs the later one's end.
    ASSERT_EQ(found.size(), 1u);
    const FlashFinding& f = found[0];
    EXPECT_EQ(f.flash_type, "earlier");
    EXPECT_EQ(f.start_time_ms, 1000);
    EXPECT_EQ(f.end_time_ms, 1080);
    EXPECT_EQ(f.during_time_ms, 40);
    EXPECT_EQ(f.video_start_time_ms, 0);
    EXPECT_EQ(f.video_end_time_ms, 80);
    EXPECT_EQ(f.start_frame, 0);
    EXPECT_EQ(f.end_frame, 2);
    EXPECT_EQ(f.path_start, frames[0].path) << "no display name: the path is reported";
    EXPECT_EQ(f.path_end, "video:frame=1");
    EXPECT_EQ(h.factory_calls, 1);
}

TEST(ImageFlashAnalyzer, AFailingDetectorDoesNotFailTheRun) {
    TempDir dir;
    FrameList frames = write_frames(dir, {flat_gray(8, 8, 0), flat_gray(8, 8, 9)});
    Harness h;
    const Script fail = [](const FrameList&, int32_t, int32_t, const std::string&) -> std::vector<FlashFinding> {
        throw std::runtime_error("detector failed");
    };
    h.scripts[0] = h.scripts[1] = h.scripts[2] = fail;
    std::vector<FlashFinding> found;
    EXPECT_NO_THROW(found = flash::ImageFlashAnalyzer(flash::FlashParams{}, h.factory()).run(frames));
    EXPECT_TRUE(found.empty());
    EXPECT_GE(h.calls[0].size() + h.calls[1].size() + h.calls[2].size(), 1u);
}

TEST(ImageFlashAnalyzer, RetainedGrayCacheServesTheDetectorsAndIsRestoredAfterwards) {
    struct Mode { bool retain; int32_t slots; };
    for (const Mode m : {Mode{true, 0}, Mode{true, 8}, Mode{false, 0}, Mode{false, 8}}) {
        TempDir dir;
        const std::vector<cv::Mat> images = {ramp_gray(10, 12, 0), ramp_gray(10, 12, 40), ramp_gray(10, 12, 80)};
        FrameList frames = write_frames(dir, images);
        flash::FlashParams p;
        p.retain_gray_cache = m.retain;
        p.io_ring_slots = m.slots;
        flash::GrayCache outer(frames.size());
        const flash::GrayCacheScope scope(&outer);

        // On its first call a detector removes every frame file and loads all frames
        // again: only a cache filled by the similarity pass can still answer.
        const flash::GrayCache* current_in_detector = &outer;
        std::vector<cv::Mat> loaded;
        const Script load_all = [&](const FrameList& f, int32_t, int32_t, const std::string&) {
            if (loaded.empty()) {
                current_in_detector = flash::GrayCache::current();
                for (const flash::FrameRecord& r : f) {
                    std::filesystem::remove(r.path);
                }
                for (const flash::FrameRecord& r : f) {
                    loaded.push_back(flash::load_gray_frame(r));
                }
            }
            return std::vector<FlashFinding>{};
        };
        Harness h;
        h.scripts[0] = h.scripts[1] = h.scripts[2] = load_all;
        flash::ImageFlashAnalyzer(p, h.factory()).run(frames);

        const std::string mode = std::string(m.retain ? "retain" : "no cache") + ", slots " + std::to_string(m.slots);
        ASSERT_EQ(loaded.size(), images.size()) << mode;
        if (m.retain) {
            EXPECT_NE(current_in_detector, nullptr) << mode;
            EXPECT_NE(current_in_detector, &outer) << mode;
        } else {
            EXPECT_EQ(current_in_detector, nullptr) << mode;
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (m.retain) {
                ASSERT_EQ(loaded[i].size(), images[i].size()) << mode << " frame " << i;
                EXPECT_EQ(cv::norm(loaded[i], images[i], cv::NORM_INF), 0.0) << mode << " frame " << i;
            } else {
                EXPECT_TRUE(loaded[i].empty()) << mode << " frame " << i;
            }
        }
        EXPECT_EQ(flash::GrayCache::current(), &outer) << mode;
        EXPECT_TRUE(outer.entry(0).empty()) << "the outer cache was not used: " << mode;
    }
}

TEST(ImageFlashAnalyzer, PreviousGrayCacheIsRestoredWhenTheRunFails) {
    struct Case { const char* name; flash::DetectorFactory factory; };
    const Case cases[] = {
        {"factory throws", [](const flash::FlashParams&) -> flash::DetectorSet {
             throw std::runtime_error("no detectors");
         }},
        {"empty detector slot", [](const flash::FlashParams&) { return flash::DetectorSet{}; }},
    };
    for (const Case& c : cases) {
        for (const bool retain : {true, false}) {
            TempDir dir;
            FrameList frames = write_frames(dir, {ramp_gray(6, 6), ramp_gray(6, 6, 7)});
            flash::FlashParams p;
            p.retain_gray_cache = retain;
            flash::GrayCache outer(1);
            const flash::GrayCacheScope scope(&outer);
            EXPECT_ANY_THROW(flash::ImageFlashAnalyzer(p, c.factory).run(frames)) << c.name;
            EXPECT_EQ(flash::GrayCache::current(), &outer) << c.name << " retain " << retain;
        }
    }
}

}  // namespace
