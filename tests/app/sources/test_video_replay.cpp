// The later stages of a video run read its frames a second time instead of from files.
// Whatever order they ask in, and however small the memory kept, every picture must be
// the one the plain design decodes from the frame's PNG file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "sources/frame_directory.hpp"
#include "sources/input_error.hpp"
#include "sources/recent_frames.hpp"
#include "sources/video_feed.hpp"
#include "sources/video_replay.hpp"
#include "phone_screens.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

class VideoReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        video = dir / "phone.mp4";
        testing_support::write_video(video, testing_support::phone_screen_frames(), 30.0);
        plain = app::load_video_frames(video.string(), app::SourceOptions{}, plain_dir);
        ASSERT_GT(plain.size(), 20u);
        frame_bytes = cv::imread(plain[0].path, cv::IMREAD_COLOR).total() * 3;
    }

    void expect_pictures_of_the_files(app::VideoReplay& replay, const std::vector<std::size_t>& order) {
        for (const std::size_t i : order) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_TRUE(same_pixels(replay.gray(plain[i]), cv::imread(plain[i].path, cv::IMREAD_GRAYSCALE)));
            EXPECT_TRUE(same_pixels(replay.color(plain[i]), cv::imread(plain[i].path, cv::IMREAD_COLOR)));
        }
    }

    TempDir dir;
    fs::path video;
    app::FrameDirectory plain_dir;
    flash::FrameList plain;
    std::size_t frame_bytes = 0;
};

TEST_F(VideoReplayTest, EveryOrderGivesThePicturesOfTheWrittenFiles) {
    const std::size_t n = plain.size();
    struct Case {
        const char* name;
        std::size_t budget_frames;
        std::vector<std::size_t> order;
        int32_t openings;  // the video opened once, plus once per frame behind what is kept
    };
    std::vector<std::size_t> backwards;
    for (std::size_t i = n; i-- > 0;) {
        backwards.push_back(i);
    }
    std::vector<std::size_t> forwards_then_backwards(backwards.rbegin(), backwards.rend());
    forwards_then_backwards.insert(forwards_then_backwards.end(), backwards.begin(), backwards.end());
    const std::vector<Case> cases = {
        {"forward with gaps", 2, {0, 3, 4, 9, n - 1}, 1},
        {"each frame twice, then a neighbour again", 2, {5, 5, 6, 6, 5}, 1},
        {"back within the kept frames", 3, {10, 11, 12, 10}, 1},
        // Frames on the way are decoded but not kept.
        {"back to a frame passed on the way", 3, {10, 12, 11}, 2},
        {"back behind the kept frames", 2, {10, 12, 4, 13}, 2},
        {"backwards through everything", 1, backwards, static_cast<int32_t>(n)},
        {"forwards, then backwards with room for all", n, forwards_then_backwards, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::VideoReplay replay(video.string(), c.budget_frames * frame_bytes);
        expect_pictures_of_the_files(replay, c.order);
        EXPECT_EQ(replay.openings(), c.openings);
    }
}

TEST_F(VideoReplayTest, NothingIsDecodedUntilAFrameIsAskedFor) {
    app::VideoReplay replay(video.string());
    EXPECT_EQ(replay.openings(), 0);
    fs::remove(video);
    EXPECT_THROW(replay.gray(plain[0]), app::InputError);
}

TEST_F(VideoReplayTest, AFrameTheVideoDoesNotHaveIsAnInputError) {
    app::VideoReplay replay(video.string());
    flash::FrameRecord beyond = plain.back();
    beyond.index = static_cast<int32_t>(plain.size());
    try {
        replay.color(beyond);
        FAIL() << "no error";
    } catch (const app::InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  video.string() + " ends before frame " + std::to_string(plain.size()) + " when read again");
    }
    // The frames it has are still served afterwards.
    expect_pictures_of_the_files(replay, {plain.size() - 1, 0});
    flash::FrameRecord negative = plain[0];
    negative.index = -1;
    EXPECT_THROW(replay.gray(negative), app::InputError);
}

// A video feed without a frame directory writes nothing and hands the later stages the
// replay; with one, it writes each frame's file and hands them the files.
TEST_F(VideoReplayTest, AFeedWithoutFrameDirectoryWritesNothing) {
    app::VideoFeed feed(video.string(), app::SourceOptions{}, nullptr);
    for (int32_t i = 0;; ++i) {
        std::optional<flash::FedFrame> fed = feed.fetch(i, true);
        if (!fed) {
            EXPECT_EQ(static_cast<std::size_t>(i), plain.size());
            break;
        }
        EXPECT_EQ(fed->record.path, "");
        EXPECT_FALSE(fed->side_task);
        EXPECT_TRUE(same_pixels(fed->gray_image(), cv::imread(plain[static_cast<std::size_t>(i)].path, cv::IMREAD_GRAYSCALE)));
    }
    EXPECT_NE(dynamic_cast<app::VideoReplay*>(feed.open_images().get()), nullptr);

    // With a frame directory: the same gray image, and the file written by the side task is
    // byte for byte the one the plain design wrote.
    app::FrameDirectory other_dir;
    app::VideoFeed writing(video.string(), app::SourceOptions{}, &other_dir);
    std::optional<flash::FedFrame> first = writing.fetch(0, true);
    ASSERT_TRUE(first && first->side_task);
    EXPECT_TRUE(same_pixels(first->gray_image(), cv::imread(plain[0].path, cv::IMREAD_GRAYSCALE)));
    first->side_task();
    EXPECT_EQ(fs::path(first->record.path).parent_path(), other_dir.path());
    EXPECT_EQ(testing_support::read_file(first->record.path), testing_support::read_file(plain[0].path));
    EXPECT_NE(dynamic_cast<flash::FileImages*>(writing.open_images().get()), nullptr);
}

cv::Mat frame_of(int rows, int level) { return cv::Mat(rows, 10, CV_8UC3, cv::Scalar::all(level)); }

TEST(RecentFrames, DropsTheFramesUsedLongestAgoOnceOverBudget) {
    // Frames of 10 x 10 x 3 = 300 bytes; a budget of three of them.
    app::RecentFrames kept(900);
    for (int32_t i = 0; i < 3; ++i) {
        kept.keep(i, frame_of(10, i));
    }
    ASSERT_NE(kept.find(0), nullptr);  // 0 is now the most recently used
    kept.keep(3, frame_of(10, 3));     // drops 1, the one used longest ago
    EXPECT_EQ(kept.find(1), nullptr);
    for (const int32_t i : {0, 2, 3}) {
        const cv::Mat* m = kept.find(i);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->at<cv::Vec3b>(0, 0)[0], i);
    }
    EXPECT_EQ(kept.bytes(), 900u);

    // Keeping a number again replaces its frame and its bytes.
    kept.keep(2, frame_of(20, 7));
    EXPECT_EQ(kept.find(2)->at<cv::Vec3b>(0, 0)[0], 7);
    EXPECT_LE(kept.bytes(), 900u);
    EXPECT_EQ(kept.size(), 2u);  // 600 bytes for frame 2 leave room for one more

    // A frame larger than the whole budget is still kept, alone.
    kept.keep(9, frame_of(100, 9));
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_NE(kept.find(9), nullptr);
}

}  // namespace
