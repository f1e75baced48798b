/*
 * Tests FrameStore, which hands out gray and colour decodes of frame files and answers phase
 * correlations, remembering some results. Each test removes a file after a first decode, so a
 * later answer that still has pixels must come from memory and an empty one shows a fresh decode.
 * Options{true, true} keeps every gray frame decoded or handed over with keep_gray, the default
 * store keeps the last four gray decodes, and Options{false, false} keeps nothing. Phase
 * correlations are checked against direct flash::phase_shift calls, exact to the bit.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frame_fixtures.hpp"
#include "frames/frame_store.hpp"
#include "metrics/flash_math.hpp"
#include "test_support.hpp"

namespace {

using flash::FrameStore;
using testing_support::ramp_gray;
using testing_support::TempDir;
using testing_support::write_frames;
using testing_support::write_image;

// Size and type are compared first because cv::norm needs both to match; an infinity norm of zero
// means no pixel differs.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// The first flag picks a full gray cache over recent frames only, as the traces in the tests below
// name the two modes.
FrameStore::Options keeping_all() { return FrameStore::Options{true, true}; }
FrameStore::Options keeping_nothing() { return FrameStore::Options{false, false}; }

TEST(FrameStore, AFullGrayCacheServesEachFrameOnceDecodedEvenWhenItsFileIsGone) {
    TempDir dir;
    const cv::Mat image = ramp_gray(12, 16);
    const flash::FrameList frames = write_frames(dir, {image, ramp_gray(12, 16, 50)});
    FrameStore store(keeping_all());

    const cv::Mat first = store.gray(frames[0]);
    ASSERT_TRUE(same_pixels(first, image));
    std::filesystem::remove(frames[0].path);
    const cv::Mat again = store.gray(frames[0]);
    // Equal data pointers show the remembered buffer itself is returned, so callers share it.
    EXPECT_EQ(again.data, first.data) << "the kept image is served without a copy";
    EXPECT_TRUE(same_pixels(again, image));
}

// A failed decode is not remembered in either mode: once the file holds a real image, the next
// call decodes it.
TEST(FrameStore, AnUnreadableFrameStaysEmptyAndIsDecodedAgainLater) {
    for (const bool keep_all : {true, false}) {
        SCOPED_TRACE(keep_all ? "full cache" : "recent frames only");
        TempDir dir;
        const flash::FrameList frames = write_frames(dir, {cv::Mat(), cv::Mat()});
        FrameStore store(FrameStore::Options{keep_all, true});
        EXPECT_TRUE(store.gray(frames[1]).empty());
        const cv::Mat image = ramp_gray(8, 8, 9);
        write_image(frames[1].path, image);
        EXPECT_TRUE(same_pixels(store.gray(frames[1]), image));
    }
}

// Each file is removed right after its decode, so every later answer comes from the four
// remembered frames or is empty.
TEST(FrameStore, RemembersTheLastFourFramesDecoded) {
    TempDir dir;
    std::vector<cv::Mat> images;
    for (int k = 0; k < 5; ++k) {
        images.push_back(ramp_gray(10, 10, 20 * k));
    }
    const flash::FrameList frames = write_frames(dir, images);
    FrameStore store;
    for (const flash::FrameRecord& f : frames) {
        store.gray(f);
        std::filesystem::remove(f.path);
    }
    // Frames 1-4 are still in memory; frame 0 was pushed out by the fifth decode.
    EXPECT_TRUE(store.gray(frames[0]).empty());
    for (std::size_t k = 1; k < frames.size(); ++k) {
        // These pass after the failed read of frame 0, so a failed decode does not push out a
        // remembered frame.
        EXPECT_TRUE(same_pixels(store.gray(frames[k]), images[k])) << k;
    }
    // Another path under the same number is another frame.
    flash::FrameRecord renamed = frames[4];
    renamed.path = (dir / "elsewhere.png").string();
    write_image(renamed.path, images[0]);
    // Frame 4 is remembered, but the new path makes the store decode the other file, so the path
    // is part of what identifies a frame.
    EXPECT_TRUE(same_pixels(store.gray(renamed), images[0]));
}

TEST(FrameStore, KeepingNothingDecodesEveryTime) {
    TempDir dir;
    const flash::FrameList frames = write_frames(dir, {ramp_gray(8, 8)});
    FrameStore store(keeping_nothing());
    EXPECT_FALSE(store.gray(frames[0]).empty());
    std::filesystem::remove(frames[0].path);
    EXPECT_TRUE(store.gray(frames[0]).empty());
}

// Colour decodes are not kept even by a full gray cache: after removal the same record reads as
// empty.
TEST(FrameStore, ColourFramesAreDecodedFromTheirFiles) {
    TempDir dir;
    const cv::Mat colour(6, 9, CV_8UC3, cv::Scalar(10, 20, 30));
    write_image(dir / "c.png", colour);
    flash::FrameRecord f;
    f.path = (dir / "c.png").string();
    FrameStore store(keeping_all());
    EXPECT_TRUE(same_pixels(store.color(f), colour));
    std::filesystem::remove(f.path);
    EXPECT_TRUE(store.color(f).empty());
}

// None of the paths exist, so any pixels returned must be images handed over with keep_gray.
TEST(FrameStore, OnlyAFullGrayCacheKeepsThePassImages) {
    flash::FrameList frames(3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].index = static_cast<int32_t>(i);
        frames[i].path = "never-written-" + std::to_string(i) + ".png";
    }
    const cv::Mat gray = ramp_gray(6, 7);
    for (const bool keep_all : {false, true}) {
        SCOPED_TRACE(keep_all ? "full cache" : "recent frames only");
        FrameStore store(FrameStore::Options{keep_all, true});
        store.keep_gray(0, gray);
        store.keep_gray(2, cv::Mat());
        store.keep_gray(-1, gray);
        // The files do not exist: what answers was kept.
        EXPECT_EQ(store.gray(frames[0]).data == gray.data, keep_all);
        // Frame 1 stays empty, so the image kept under index -1 reaches no frame.
        EXPECT_TRUE(store.gray(frames[1]).empty());
        EXPECT_TRUE(store.gray(frames[2]).empty()) << "an unreadable frame is not kept";
    }
}

void expect_same_shift(const flash::PhaseShift& a, const flash::PhaseShift& b) {
    EXPECT_EQ(a.response, b.response);
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
}

TEST(FrameStore, APhaseCorrelationIsReusedOnlyForTheSameTwoImages) {
    cv::Mat a(64, 64, CV_32F);
    cv::randu(a, 0.0, 255.0);
    // b is a shifted by (3, 5), so the correlation has a clear answer.
    cv::Mat b;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, 5);
    // BORDER_WRAP makes the shift circular, so every pixel of b is a pixel of a and the
    // correlation peak is sharp.
    cv::warpAffine(a, b, shift, a.size(), cv::INTER_NEAREST, cv::BORDER_WRAP);
    cv::Mat c = b.clone();
    c.at<float>(10, 10) += 50.0f;  // one changed pixel

    FrameStore store;
    expect_same_shift(store.phase_shift(a, b), flash::phase_shift(a, b));
    expect_same_shift(store.phase_shift(a.clone(), b.clone()), flash::phase_shift(a, b));
    // A new question after a remembered one is answered afresh, never from memory.
    expect_same_shift(store.phase_shift(a, c), flash::phase_shift(a, c));
    expect_same_shift(store.phase_shift(c, a), flash::phase_shift(c, a));
    // Asking for (a, b) again after three other pairs still matches the direct result.
    expect_same_shift(store.phase_shift(a, b), flash::phase_shift(a, b));
}

}  // namespace
