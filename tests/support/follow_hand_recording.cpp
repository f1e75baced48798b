/*
 * Writes the follow-hand frames as numbered PNG files. Each frame is a diagonal ramp shifted three
 * gray levels per frame, except the odd frame, which is either plain white or a blend with a
 * vertical ramp.
 */
#include "follow_hand_recording.hpp"

#include <cstdio>

#include <opencv2/core.hpp>

#include "test_support.hpp"

namespace testing_support {

namespace {

constexpr int kSide = 96;

cv::Mat moving_ramp(int frame) {
    cv::Mat m(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Levels cycle through 20..219; at frame 2, pixel x=5, y=1 gets 20 + (10 + 1 + 6) %
            // 200 = 37.
            m.at<uint8_t>(y, x) = static_cast<uint8_t>(20 + (2 * x + y + 3 * frame) % 200);
        }
    }
    return m;
}

// 40 % of the ramp blended with 60 % of a vertical ramp that the moving ramp does not
// contain.
cv::Mat blended_odd_frame(int frame) {
    cv::Mat vertical(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        // Rows run from 20 to 20 + 2 * 95 = 210.
        vertical.row(y).setTo(20 + 2 * y);
    }
    cv::Mat out;
    cv::addWeighted(moving_ramp(frame), 0.4, vertical, 0.6, 0.0, out);
    return out;
}

}  // namespace

void write_follow_hand_recording(const std::filesystem::path& dir, OddFrame odd) {
    std::filesystem::create_directories(dir);
    for (int f = 0; f < kFollowHandFrames; ++f) {
        cv::Mat image = moving_ramp(f);
        if (f == kFollowHandOddFrame) {
            image = odd == OddFrame::white ? flat_gray(kSide, kSide, 255) : blended_odd_frame(f);
        }
        char name[32];
        // Four zero-padded digits make the names sort in frame order.
        std::snprintf(name, sizeof name, "frame_%04d.png", f);
        write_image(dir / name, image);
    }
}

}  // namespace testing_support
