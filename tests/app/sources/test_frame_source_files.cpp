/*
 * Tests the four frame sources: directory, image pair, list file and video. Each returns a
 * FrameList whose records hold a path, a display path and a millisecond timestamp, with index set
 * to the position and similarity and the neighbour links left empty. Timestamps come from
 * frame_timestamp (the interval times the index, or else the first digit run of the file stem) or,
 * for video, from the frame rate. Video frames are written as PNG files into a FrameDirectory, a
 * per-run temporary directory that is removed with its content when the object is destroyed.
 */
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "sources/dir_source.hpp"
#include "sources/frame_directory.hpp"
#include "sources/frame_image_writer.hpp"
#include "sources/frame_timestamp.hpp"
#include "sources/image_pair_source.hpp"
#include "sources/list_source.hpp"
#include "sources/video_feed.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_image;

// Only file names are kept, so the expectations don't depend on the random temporary directory
// path.
std::vector<std::string> names_of(const flash::FrameList& frames) {
    std::vector<std::string> names;
    for (const auto& f : frames) names.push_back(fs::path(f.path).filename().string());
    return names;
}

std::vector<int64_t> times_of(const flash::FrameList& frames) {
    std::vector<int64_t> t;
    for (const auto& f : frames) t.push_back(f.timestamp_ms);
    return t;
}

// Sources fill no analysis fields. Index equals position, similarity is 0 and prev/next stay null.
void expect_fresh_records(const flash::FrameList& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(frames[i].similarity, 0.0f);
        EXPECT_EQ(frames[i].prev, nullptr);
        EXPECT_EQ(frames[i].next, nullptr);
    }
}

// The fixture mixes extension case, a text file, a ".JPeG" whose bytes are not an image, and a
// directory named x.png. The expected result shows that extensions are matched regardless of case,
// content is not read, and directories are left out even with an image extension.
class DirSource : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        const cv::Mat img = testing_support::flat_gray(4, 4, 100);
        write_image(dir / "a_2.png", img);
        write_image(dir / "a_10.png", img);
        write_image(dir / "a_1.PNG", img);
        write_file(dir / "notes.txt", "not an image");
        write_file(dir / "cover.JPeG", "extension decides, content is not examined");
        fs::create_directory(dir / "x.png");
    }
};

TEST_F(DirSource, KeepsImageFilesInNaturalOrderWithStemTimes) {
    const flash::FrameList frames = app::load_dir_frames(dir.path().string(), {});
    // "cover" has no digits: field "cover" sorts after "a" by bytes; timestamp 0.
    EXPECT_EQ(names_of(frames), (std::vector<std::string>{"a_1.PNG", "a_2.png", "a_10.png", "cover.JPeG"}));
    // Stem times: a_1 gives 1, a_2 gives 2, a_10 gives 10, and cover, with no digits, gives 0. The
    // order is natural, so 2 sorts before 10.
    EXPECT_EQ(times_of(frames), (std::vector<int64_t>{1, 2, 10, 0}));
    expect_fresh_records(frames);
    EXPECT_EQ(frames[0].path, (dir.path() / "a_1.PNG").string());
    // For files on disk the display path is the path itself.
    EXPECT_EQ(frames[0].display_path, frames[0].path);
}

// With an interval of 40 the times are index × 40, so 0, 40, 80, 120 replace the stem times.
TEST_F(DirSource, IntervalReplacesStemTimes) {
    app::SourceOptions options;
    options.frame_interval_ms = 40;
    options.fps = 99;  // not used by this source
    EXPECT_EQ(times_of(app::load_dir_frames(dir.path().string(), options)),
              (std::vector<int64_t>{0, 40, 80, 120}));
}

// A missing path and a regular file both throw filesystem_error. A directory holding only "file",
// which has no image extension, gives an empty list rather than an error.
TEST(DirSourceErrors, MissingDirectoryRaisesTheFileSystemError) {
    TempDir dir;
    EXPECT_THROW(app::load_dir_frames((dir / "no_such_dir").string(), {}), fs::filesystem_error);
    write_file(dir / "file", "x");
    EXPECT_THROW(app::load_dir_frames((dir / "file").string(), {}), fs::filesystem_error);
    EXPECT_TRUE(app::load_dir_frames(dir.path().string(), {}).empty());
}

// frame_timestamp(interval, index, stem): a positive interval gives interval × index, for example
// 40 × 2 = 80. Zero or a negative interval falls back to the stem's digits, here 9. (INT64_MAX / 2
// + 1) × 2 exceeds INT64_MAX, and the call throws overflow_error rather than wrapping.
TEST(FrameTimestamp, IntervalTimesIndexOrStem) {
    EXPECT_EQ(app::frame_timestamp(40, 2, "shot_9"), 80);
    EXPECT_EQ(app::frame_timestamp(0, 2, "shot_9"), 9);
    EXPECT_EQ(app::frame_timestamp(-5, 2, "shot_9"), 9);
    EXPECT_EQ(app::frame_timestamp(INT64_MAX, 1, "x"), INT64_MAX);
    EXPECT_THROW(app::frame_timestamp(INT64_MAX / 2 + 1, 2, "x"), std::overflow_error);
}

// The second time is raised to first + 1 whenever its stem time is not later. 500 followed by 300
// becomes 500, 501. Two digitless stems give 0, 1. Equal stems of 5 give 5, 6. Digits in directory
// names are ignored.
TEST(ImagePairSource, TimesFromStemsSecondForcedAfterFirst) {
    struct Case {
        std::string prev, next;
        int64_t t0, t1;
    };
    const Case cases[] = {
        {"b_500.png", "a_300.png", 500, 501},
        {"x.png", "y.png", 0, 1},
        {"dir_7/100.png", "dir_3/250.png", 100, 250},  // only the stem counts
        {"s_5.png", "s_5.png", 5, 6},
    };
    for (const Case& c : cases) {
        const flash::FrameList frames = app::load_image_pair_frames(c.prev, c.next);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].path, c.prev);
        EXPECT_EQ(frames[1].display_path, c.next);
        EXPECT_EQ(times_of(frames), (std::vector<int64_t>{c.t0, c.t1})) << c.prev;
        expect_fresh_records(frames);
    }
    // The first stem is INT64_MAX, so first + 1 cannot be formed and the call throws
    // overflow_error.
    EXPECT_THROW(app::load_image_pair_frames("9223372036854775807.png", "a.png"), std::overflow_error);
}

// The image files are empty, so list entries are accepted on existence alone, without decoding.
// sub_5 is a directory.
class ListSource : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        write_file(dir / "img1.png", "");
        write_file(dir / "frame_20.png", "");
        fs::create_directory(dir / "sub_5");
    }
    flash::FrameList load(const std::string& content, app::SourceOptions options = {}) {
        write_file(dir / "list.txt", content);
        return app::load_list_frames((dir / "list.txt").string(), options);
    }
    std::string p(const std::string& name) const { return (dir / name).string(); }
};

// Lines are trimmed of spaces and CR, and blank lines and lines starting with '#' are skipped.
// Paths that don't exist are dropped without error, an existing directory is accepted, duplicates
// stay, and a tab is not trimmed.
TEST_F(ListSource, TrimsSkipsAndKeepsFileOrder) {
    const std::string content =
        "  # a comment\r\n"
        "\n"
        "   \r\n" +
        p("frame_20.png") + "  \r\n" +  // CRLF and trailing spaces
        "  " + p("img1.png") + "\n" +   // leading spaces
        p("missing_3.png") + "\n" +     // skipped silently
        p("no_dir/x_4.png") + "\n" +    // missing directory on the way
        p("img1.png/child_6.png") + "\n" +  // a file on the way
        p("sub_5") + "\n" +             // an existing directory passes
        p("img1.png") + "\n" +          // duplicates remain
        "\t" + p("img1.png") + "\n" +   // a tab is part of the path: no such file
        p("frame_20.png");              // no final newline
    const flash::FrameList frames = load(content);
    EXPECT_EQ(names_of(frames),
              (std::vector<std::string>{"frame_20.png", "img1.png", "sub_5", "img1.png", "frame_20.png"}));
    // Stem times: frame_20 gives 20, img1 gives 1 and sub_5 gives 5.
    EXPECT_EQ(times_of(frames), (std::vector<int64_t>{20, 1, 5, 1, 20}));
    expect_fresh_records(frames);
    EXPECT_EQ(frames[0].path, p("frame_20.png"));
}

// "\timg1.png" names a relative path that starts with a tab, and no such file exists, so only the
// trimmed absolute line yields a frame.
TEST_F(ListSource, SpaceThenCommentAndTabbedNameGiveOneFrame) {
    // The four-line example: comment, empty line, img1.png with trailing spaces, tab + name.
    const std::string content = "  # comment\n\n" + p("img1.png") + "  \n\timg1.png\n";
    const flash::FrameList frames = load(content);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp_ms, 1);
}

// Relative entries are joined to the working directory at load time. The stored path keeps "./" as
// written.
TEST_F(ListSource, RelativePathsResolveAgainstTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const flash::FrameList frames = load("img1.png\n./frame_20.png\n", {});
    // The working directory is restored before any ASSERT, because an ASSERT failure returns early
    // and would leave the process in the temporary directory.
    fs::current_path(before);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].path, (dir.path() / "img1.png").string());
    EXPECT_EQ(frames[1].path, (dir.path() / "./frame_20.png").string());
    EXPECT_EQ(frames[1].timestamp_ms, 20);
}

// Only accepted lines take an index. The missing file and the comment don't advance it, so
// frame_20.png gets 25, not 50.
TEST_F(ListSource, IntervalCountsAcceptedLinesOnly) {
    app::SourceOptions options;
    options.frame_interval_ms = 25;
    const flash::FrameList frames =
        load(p("missing.png") + "\n" + p("img1.png") + "\n#x\n" + p("frame_20.png") + "\n", options);
    EXPECT_EQ(times_of(frames), (std::vector<int64_t>{0, 25}));
}

// An unopenable list gives an empty result instead of throwing.
TEST_F(ListSource, UnopenableListAndNulBytesGiveNoFrames) {
    EXPECT_TRUE(app::load_list_frames(p("absent.txt"), {}).empty());
    // A NUL byte must not cut the name short and match "img1.png".
    EXPECT_TRUE(load(p("img1.png") + std::string(1, '\0') + "zz\n").empty());
}

// Writes count frames of 64 × 48 at the given fps, each ramp offset by i × 20 so the frames
// differ.
class VideoSource : public ::testing::Test {
protected:
    TempDir dir;
    fs::path video = dir / "rec.mp4";
    void write(int count, double fps) {
        std::vector<cv::Mat> frames;
        for (int i = 0; i < count; ++i) frames.push_back(testing_support::ramp_gray(48, 64, i * 20));
        testing_support::write_video(video, frames, fps);
    }
};

// The inner block ends the FrameDirectory's lifetime, so the check after it sees whether
// destruction removed the directory.
TEST_F(VideoSource, WritesEveryFrameAsPngWithLabelsAndContainerTimes) {
    write(5, 25.0);
    fs::path frame_dir_path;
    {
        app::FrameDirectory frame_dir;
        frame_dir_path = frame_dir.path();
        const flash::FrameList frames = app::load_video_frames(video.string(), {}, frame_dir);
        ASSERT_EQ(frames.size(), 5u);
        // 1000 / 25 = 40 ms per frame.
        EXPECT_EQ(times_of(frames), (std::vector<int64_t>{0, 40, 80, 120, 160}));
        expect_fresh_records(frames);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].display_path, "video:frame=" + std::to_string(i));
            // Frame files are named glimscan_f_<index>.png, and the display path
            // "video:frame=<index>" stands in for them in output.
            EXPECT_EQ(fs::path(frames[i].path), frame_dir_path / ("glimscan_f_" + std::to_string(i) + ".png"));
            const cv::Mat decoded = cv::imread(frames[i].path, cv::IMREAD_UNCHANGED);
            EXPECT_EQ(decoded.size(), cv::Size(64, 48));
        }
        // The directory sits directly under the system temp directory and is readable only by its
        // owner (mode 0700).
        EXPECT_EQ(frame_dir_path.parent_path(), fs::temp_directory_path());
        struct stat st {};
        ASSERT_EQ(::stat(frame_dir_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(frame_dir_path));
}

TEST_F(VideoSource, FpsOptionOverridesAndRoundsHalfAwayFromZero) {
    write(4, 25.0);
    app::FrameDirectory frame_dir;
    app::SourceOptions options;
    options.fps = 16.0;  // 62.5 ms per frame: 0, 62.5 -> 63, 125, 187.5 -> 188
    EXPECT_EQ(times_of(app::load_video_frames(video.string(), options, frame_dir)),
              (std::vector<int64_t>{0, 63, 125, 188}));
    options.fps = 30.0;  // 33.33 ms: 0, 33, 67 (66.67), 100
    EXPECT_EQ(times_of(app::load_video_frames(video.string(), options, frame_dir)),
              (std::vector<int64_t>{0, 33, 67, 100}));
    // An fps that is not above zero falls back to the container's 25 fps, giving 40 ms steps.
    options.fps = -5.0;  // not above 0: the container's 25 fps
    EXPECT_EQ(times_of(app::load_video_frames(video.string(), options, frame_dir)),
              (std::vector<int64_t>{0, 40, 80, 120}));
}

// A missing file and a non-video file both yield an empty list rather than an exception.
TEST_F(VideoSource, UnopenableVideoGivesNoFrames) {
    app::FrameDirectory frame_dir;
    EXPECT_TRUE(app::load_video_frames((dir / "absent.mp4").string(), {}, frame_dir).empty());
    write_file(dir / "fake.mp4", "this is not a video container");
    EXPECT_TRUE(app::load_video_frames((dir / "fake.mp4").string(), {}, frame_dir).empty());
}

TEST_F(VideoSource, FrameThatCannotBeWrittenIsAnError) {
    write(3, 25.0);
    app::FrameDirectory frame_dir;
    // The directory is removed, so each frame write fails. The load must then throw rather than
    // return a partial list.
    fs::remove_all(frame_dir.path());  // every write now fails
    EXPECT_THROW(app::load_video_frames(video.string(), {}, frame_dir), std::runtime_error);
}

// write_frame_image turns both failure kinds, a false return from the encoder and an exception
// from OpenCV, into runtime_error.
TEST(FrameImageWriter, RefusedOrFailedWritesRaise) {
    TempDir dir;
    // The encoder returns false: the directory does not exist.
    EXPECT_THROW(app::write_frame_image(testing_support::flat_gray(2, 2, 1), dir / "none" / "f.png"),
                 std::runtime_error);
    // The library raises: an empty image.
    EXPECT_THROW(app::write_frame_image(cv::Mat(), dir / "f.png"), std::runtime_error);
    ASSERT_NO_THROW(app::write_frame_image(testing_support::flat_gray(2, 2, 1), dir / "ok.png"));
    EXPECT_TRUE(fs::exists(dir / "ok.png"));
}

// Each FrameDirectory gets its own path. Destruction removes everything inside it, even files the
// source did not write.
TEST(FrameDirectoryOwner, DistinctPerRunAndRemovedWithContent) {
    fs::path first_path;
    {
        app::FrameDirectory first;
        app::FrameDirectory second;
        EXPECT_NE(first.path(), second.path());
        first_path = first.path();
        write_file(first.frame_path(3), "x");
        EXPECT_EQ(first.frame_path(3).filename(), "glimscan_f_3.png");
    }
    EXPECT_FALSE(fs::exists(first_path));
}

}  // namespace
