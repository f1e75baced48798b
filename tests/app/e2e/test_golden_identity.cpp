// The fast paths against the plain sequential design: a video decoded, written and
// compared on all cores; the parallel pass over image files; the later stages that skip
// work which cannot change the result. Each must give the same frame files, the same
// similarities and frame summaries (bit for bit) and the same result documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "flash/frame_feed.hpp"
#include "awkward_videos.hpp"
#include "follow_hand_recording.hpp"
#include "frame_fixtures.hpp"
#include "frames/frame_store.hpp"
#include "metrics/drop_check.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/pass_measurements.hpp"
#include "pass/similarity_pass.hpp"
#include "sources/frame_directory.hpp"
#include "sources/video_feed.hpp"
#include "phone_screens.hpp"
#include "region_recordings.hpp"
#include "swipe_recording.hpp"
#include "test_support.hpp"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Bitwise, so that -0 and 0 (or two NaNs) could never pass for each other.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_similarities(const flash::FrameList& expected, const flash::FrameList& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(same_bits(expected[i].similarity, actual[i].similarity))
            << "frame " << i << ": " << expected[i].similarity << " vs " << actual[i].similarity;
    }
}

// The plain design: the sequential pass, every pair decoded from the files. Returns the
// frame summaries it recorded.
std::vector<flash::FrameSummary> plain_pass(flash::FrameList& frames) {
    flash::FrameStore store;
    return flash::sequential_similarity_pass(frames, store, flash::SimilarityParams{}).summaries();
}

// Summaries bit for bit, frame by frame.
void expect_same_summaries(const std::vector<flash::FrameSummary>& expected,
                           const std::vector<flash::FrameSummary>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(expected[i] == actual[i]) << "summary of frame " << i;
    }
}

// The pass on all cores with at most `window` frames in memory, as a run makes it.
flash::PassResult fast_pass(flash::FrameFeed& feed, flash::FrameStore& store, int32_t window,
                            bool measure_drops = true) {
    flash::PassSettings settings;
    settings.io_ring_slots = window;
    return flash::similarity_pass(feed, store, settings, flash::SimilarityParams{},
                                  flash::WantedMeasurements{measure_drops, false});
}

fs::path write_phone_video(const TempDir& dir, double fps = 30.0) {
    const fs::path video = dir / "phone.mp4";
    testing_support::write_video(video, testing_support::phone_screen_frames(), fps);
    return video;
}

// Bitwise, type and size included.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

TEST(GoldenIdentity, VideoReadWithoutFilesMatchesWritingFirst) {
    TempDir dir;
    const fs::path video = write_phone_video(dir);

    // The plain design: every frame written first, then each file decoded twice in order.
    app::FrameDirectory plain_dir;
    flash::FrameList plain = app::load_video_frames(video.string(), app::SourceOptions{}, plain_dir);
    ASSERT_GT(plain.size(), 20u);
    const std::vector<flash::FrameSummary> plain_summaries = plain_pass(plain);

    // Windows from the smallest to one larger than the recording.
    for (const int32_t window : {2, 3, 8, 64}) {
        SCOPED_TRACE("window " + std::to_string(window));
        app::VideoFeed feed(video.string(), app::SourceOptions{}, nullptr);
        flash::FrameStore store;
        const flash::PassResult pass = fast_pass(feed, store, window);
        const flash::FrameList& fast = pass.frames;
        ASSERT_EQ(fast.size(), plain.size());
        expect_same_similarities(plain, fast);
        // The summaries of the frames decoded in memory are those of the written files.
        expect_same_summaries(plain_summaries, pass.measured.summaries());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const flash::FrameRecord& a = plain[i];
            const flash::FrameRecord& b = fast[i];
            EXPECT_EQ(b.path, "") << "no file stands behind frame " << i;
            EXPECT_EQ(a.display_path, b.display_path);
            EXPECT_EQ(a.timestamp_ms, b.timestamp_ms);
            EXPECT_EQ(a.index, b.index);
            const std::optional<cv::Size> shape = pass.measured.size_of(b);
            ASSERT_TRUE(shape.has_value());
            EXPECT_EQ(*shape, cv::imread(a.path, cv::IMREAD_GRAYSCALE).size());
        }
    }

    // The later stages' pictures: those of the written files, bit for bit, also when asked
    // for out of order (backwards, and again).
    app::VideoFeed feed(video.string(), app::SourceOptions{}, nullptr);
    const std::unique_ptr<flash::FrameImages> images = feed.open_images();
    std::vector<std::size_t> order;
    for (std::size_t i = plain.size(); i-- > 0;) {
        order.push_back(i);
    }
    order.push_back(plain.size() / 2);
    for (const std::size_t i : order) {
        EXPECT_TRUE(same_pixels(images->gray(plain[i]), cv::imread(plain[i].path, cv::IMREAD_GRAYSCALE))) << i;
        EXPECT_TRUE(same_pixels(images->color(plain[i]), cv::imread(plain[i].path, cv::IMREAD_COLOR))) << i;
    }
}

flash::FrameList write_awkward_directory(const TempDir& dir) {
    return testing_support::write_awkward_phone_directory(dir.path());
}

TEST(GoldenIdentity, ParallelPassOverFilesMatchesTheSequentialPass) {
    TempDir dir;
    flash::FrameList plain = write_awkward_directory(dir);
    const flash::FrameList untouched = plain;
    const std::vector<flash::FrameSummary> plain_summaries = plain_pass(plain);
    // Sanity of the fixture: the pairs around the unreadable, missing and resized frames
    // are 0, and the exact repeats at the start are stored as 1.
    for (const std::size_t i : {7u, 8u, 11u, 12u, 15u, 16u}) {
        EXPECT_EQ(plain[i].similarity, 0.0f) << i;
    }
    EXPECT_EQ(plain[1].similarity, 1.0f);

    for (const int32_t window : {2, 3, 8, 64}) {
        for (const bool with_cache : {false, true}) {
            SCOPED_TRACE("window " + std::to_string(window) + (with_cache ? " with cache" : ""));
            flash::FileFeed feed(untouched);
            flash::FrameStore store(flash::FrameStore::Options{with_cache, false});
            const flash::PassResult pass = fast_pass(feed, store, window);
            const flash::FrameList& fast = pass.frames;
            expect_same_similarities(plain, fast);
            expect_same_summaries(plain_summaries, pass.measured.summaries());
            for (std::size_t i = 0; i < fast.size(); ++i) {
                EXPECT_EQ(fast[i].prev, i == 0 ? nullptr : &fast[i - 1]);
                EXPECT_EQ(fast[i].next, i + 1 == fast.size() ? nullptr : &fast[i + 1]);
                const cv::Mat decoded = cv::imread(fast[i].path, cv::IMREAD_GRAYSCALE);
                EXPECT_EQ(*pass.measured.size_of(fast[i]), decoded.size()) << i;
                const cv::Mat kept = store.gray(fast[i]);
                ASSERT_EQ(kept.size(), decoded.size()) << i;
                EXPECT_TRUE(decoded.empty() || cv::norm(kept, decoded, cv::NORM_INF) == 0.0) << i;
            }
        }
    }
}

bool same_shift(const std::optional<flash::PhaseShift>& a, const std::optional<flash::PhaseShift>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || (std::memcmp(&a->response, &b->response, sizeof(double)) == 0 &&
                  std::memcmp(&a->dx, &b->dx, sizeof(double)) == 0 &&
                  std::memcmp(&a->dy, &b->dy, sizeof(double)) == 0);
}

// Segmentation correlates the two frames around a large drop in similarity; the fast paths
// measure that on the way, for the drops segmentation can reach. Each recorded correlation
// must be the one decoding the two files and correlating them gives, and there must be no
// other records.
std::size_t expect_drops_of_the_files(const flash::FrameList& plain, const flash::PassMeasurements& measured) {
    const auto time_at = [&plain](int32_t i) { return plain[static_cast<std::size_t>(i)].timestamp_ms; };
    std::size_t expected_records = 0;
    for (std::size_t i = 1; i < plain.size(); ++i) {
        const auto later = static_cast<int32_t>(i);
        std::optional<flash::PhaseShift> from_files;
        if (flash::is_large_drop(plain[i - 1].similarity, plain[i].similarity) &&
            flash::drop_check_reachable(later, time_at, static_cast<int32_t>(plain.size()))) {
            from_files = flash::drop_phase_shift(cv::imread(plain[i - 1].path, cv::IMREAD_GRAYSCALE),
                                                 cv::imread(plain[i].path, cv::IMREAD_GRAYSCALE));
        }
        expected_records += from_files ? 1 : 0;
        EXPECT_TRUE(same_shift(measured.drop_correlation(plain[i - 1], plain[i]), from_files)) << "frame " << i;
    }
    EXPECT_EQ(measured.drop_count(), expected_records);
    return expected_records;
}

TEST(GoldenIdentity, FastPathsMeasureTheDropCorrelationsOfTheFiles) {
    // At 30 fps no window passes the timing gate, so no drop is worth measuring.
    for (const double fps : {60.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << "video at " << fps << " fps");
        TempDir dir;
        const fs::path video = write_phone_video(dir, fps);
        app::FrameDirectory plain_dir;
        flash::FrameList plain = app::load_video_frames(video.string(), app::SourceOptions{}, plain_dir);
        plain_pass(plain);
        for (const int32_t window : {2, 8}) {
            app::VideoFeed feed(video.string(), app::SourceOptions{}, nullptr);
            flash::FrameStore store;
            const std::size_t records = expect_drops_of_the_files(plain, fast_pass(feed, store, window).measured);
            EXPECT_EQ(records > 0, fps == 60.0) << "the fixture's drops";
        }
    }
    // The phone frames as files, and with unreadable, missing and resized frames among them.
    for (const bool awkward : {false, true}) {
        SCOPED_TRACE(awkward ? "awkward directory" : "directory");
        TempDir dir;
        flash::FrameList plain = awkward ? write_awkward_directory(dir)
                                         : testing_support::write_frames(dir, testing_support::phone_screen_frames());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            plain[i].timestamp_ms = 1000 + 16 * static_cast<int64_t>(i);
        }
        flash::FrameList fast = plain;
        plain_pass(plain);
        flash::FileFeed feed(fast);
        flash::FrameStore store;
        const std::size_t records = expect_drops_of_the_files(plain, fast_pass(feed, store, 3).measured);
        if (!awkward) {
            EXPECT_GT(records, 0u) << "the fixture has no large drop to measure";
        }
        // Steps that segmentation leaves whole need none.
        flash::FrameStore unwanted;
        EXPECT_EQ(fast_pass(feed, unwanted, 3, false).measured.drop_count(), 0u);
        // Records are keyed by frame number: frames numbered otherwise than by their place
        // get none, so that segmentation never looks up another pair's correlation.
        for (flash::FrameRecord& f : fast) {
            f.index += 100;
        }
        flash::FileFeed renumbered_feed(fast);
        flash::FrameStore renumbered;
        EXPECT_EQ(fast_pass(renumbered_feed, renumbered, 3).measured.drop_count(), 0u);
    }
}

struct DocumentCase {
    const char* name;
    const char* type;
    // Writes the input into the directory and returns the --input value.
    std::function<std::string(const TempDir&)> input;
    std::vector<std::string> options;
    bool expect_findings;  // so that the comparison is not between two empty lists
    const char* step = nullptr;  // a step file's JSON, given with --config
};

std::string blink_directory(const TempDir& dir) {
    fs::create_directories(dir / "frames");
    testing_support::write_blink_recording(dir / "frames");
    return (dir / "frames").string();
}

// The images of a directory in name order (the fixtures' names sort as their frames).
std::vector<cv::Mat> images_in(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<cv::Mat> images;
    for (const fs::path& f : files) {
        images.push_back(cv::imread(f.string(), cv::IMREAD_UNCHANGED));
    }
    return images;
}

// A recording's frames written as images, then as a lossless video: the findings that
// hinge on exact levels stay.
template <typename WriteFrames>
std::string lossless_video_of(const TempDir& dir, double fps, WriteFrames write_frames) {
    fs::create_directories(dir / "frames");
    write_frames(dir / "frames");
    const fs::path video = dir / "recording.avi";
    testing_support::write_lossless_video(video, images_in(dir / "frames"), fps);
    return video.string();
}

const std::vector<DocumentCase> document_cases = {
    // The bundled sample: a side swipe through a white flash, found by the motional detector.
    {"sample video", "video",
     [](const TempDir&) { return (testing_support::source_dir() / "examples/sample.mp4").string(); },
     {"--config", (testing_support::source_dir() / "examples/sample_step.json").string()}, true},
    {"phone video", "video", [](const TempDir& d) { return write_phone_video(d).string(); }, {}, false},
    // Frames 17 ms apart: segmentation looks closer at the large drops, which the fast path
    // measured while decoding.
    {"phone video at 60 fps", "video", [](const TempDir& d) { return write_phone_video(d, 60.0).string(); }, {},
     false},
    // Region mode following a blinking region: it does its full work on both sides.
    {"blink directory, region mode", "dir", blink_directory,
     {"--stable-max-rect-area-ratio", std::to_string(testing_support::region_max_rect_area_ratio),
      "--stable-ratio", std::to_string(testing_support::region_stable_ratio)},
     true},
    // The blink recording at its 100 ms a frame: "stable_scene_change" from frame 1 to 9.
    {"blink video, region mode", "video",
     [](const TempDir& d) {
         return lossless_video_of(d, 10.0, [](const fs::path& f) { testing_support::write_blink_recording(f); });
     },
     {"--stable-max-rect-area-ratio", std::to_string(testing_support::region_max_rect_area_ratio),
      "--stable-ratio", std::to_string(testing_support::region_stable_ratio)},
     true},
    // Default limits: region mode cannot report, which the fast path knows without decoding.
    {"blink directory, default limits", "dir", blink_directory, {}, false},
    // The white frame 10 while following the hand, 16 ms a frame: "special_follow_hand_pure"
    // from frame 9 to 11.
    {"follow-hand video", "video",
     [](const TempDir& d) {
         return lossless_video_of(d, 62.5, [](const fs::path& f) {
             testing_support::write_follow_hand_recording(f, testing_support::OddFrame::white);
         });
     },
     {}, true, R"({"operation_type": "follow_hand_swipe"})"},
    // The swipe recording with the picture of frame 37 broken: the decoder conceals it and
    // frame 38, predicted from it, inherits the damage. Still "motional_swipe_pure" from
    // frame 38 to 40.
    {"swipe video with a broken frame", "video",
     [](const TempDir& d) {
         fs::create_directories(d / "frames");
         testing_support::write_swipe_recording(d / "frames");
         const fs::path video = d / "swipe.mp4";
         testing_support::write_video_with_broken_frame(video, images_in(d / "frames"), 62.5, 37);
         return video.string();
     },
     {}, true, R"({"operation_type": "normal_swipe"})"},
    // The swipe recording (120 x 200), then the phone frames at 120 x 240: the frame count
    // the container reports covers the first part only, and the decoder hands out the
    // taller frames as copies of the last one before them (see awkward_videos.hpp).
    // "motional_swipe_pure" from frame 38 to 40.
    {"swipe video changing size", "video",
     [](const TempDir& d) {
         fs::create_directories(d / "frames");
         testing_support::write_swipe_recording(d / "frames");
         const fs::path video = d / "swipe.ts";
         testing_support::write_video_changing_size(video, images_in(d / "frames"),
                                                     testing_support::phone_screen_frames(), 60.0);
         return video.string();
     },
     {}, true, R"({"operation_type": "normal_swipe"})"},
    {"awkward directory", "dir",
     [](const TempDir& d) {
         write_awkward_directory(d);
         return d.path().string();
     },
     {}, false},
};

std::string run_document(const DocumentCase& c, const std::string& input, const fs::path& out,
                         const std::vector<std::string>& step, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", c.type, "--input", input,
                                     "--output", out.string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), step.begin(), step.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    const testing_support::CommandResult result = testing_support::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return testing_support::read_file(out);
}

TEST(GoldenIdentity, DefaultRunsWriteTheDocumentsOfThePlainDesign) {
    for (const DocumentCase& c : document_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = c.input(dir);
        TempDir out;
        std::vector<std::string> step;
        if (c.step != nullptr) {
            testing_support::write_file(out / "step.json", c.step);
            step = {"--config", (out / "step.json").string()};
        }
        // Ring slots 0: every frame written first, the sequential pass, all later work done.
        const std::string plain = run_document(c, input, out / "plain.json", step, {"--io-ring-slots", "0"});
        EXPECT_EQ(plain.find("\"findings\": []") == std::string::npos, c.expect_findings) << plain;
        for (const char* slots : {"2", "8"}) {
            EXPECT_EQ(run_document(c, input, out / "fast.json", step, {"--io-ring-slots", slots}), plain) << slots;
        }
        EXPECT_EQ(run_document(c, input, out / "default.json", step, {}), plain);
    }
}

}  // namespace
