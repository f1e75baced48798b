/*
 * Builds a small phone-like recording in memory and a directory of its frames with defects planted
 * in it. phone_screen_frames cuts screen-sized windows out of a page twice the screen's height,
 * giving 23 frames: indices 0 to 5 are repeats, 6 to 11 a scroll, 12 and 13 white, and 14 to 22
 * stills with a green box at 18 and 19.
 */
#include "phone_screens.hpp"

#include <opencv2/imgproc.hpp>

#include "frame_fixtures.hpp"

namespace testing_support {

namespace {

// A page taller than the screen: colour gradients with stripes of list rows.
cv::Mat tall_page(int width, int height) {
    // The page is twice the screen height, so windows at offsets up to 54 fit only when height is
    // at least 54.
    cv::Mat page(height * 2, width, CV_8UC3);
    for (int y = 0; y < page.rows; ++y) {
        auto* p = page.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            p[x] = cv::Vec3b(static_cast<uchar>((x * 255) / width), static_cast<uchar>((y * 7) % 256),
                             static_cast<uchar>(((x + y) * 3) % 256));
        }
        // Rows y with (y / 12) % 3 == 0 become light gray: 12 rows out of every 36, starting with
        // rows 0 to 11.
        if ((y / 12) % 3 == 0) {
            page.row(y).setTo(cv::Scalar(240, 240, 240));
        }
    }
    return page;
}

}  // namespace

std::vector<cv::Mat> phone_screen_frames(int width, int height) {
    const cv::Mat page = tall_page(width, height);
    // Each window is cloned, so later drawing on one frame leaves the page and the other frames
    // untouched.
    auto screen_at = [&](int offset) { return page(cv::Rect(0, offset, width, height)).clone(); };
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(screen_at(0));  // exact repeats
    }
    for (int i = 1; i <= 6; ++i) {
        frames.push_back(screen_at(i * 9));  // scrolling
    }
    for (int i = 0; i < 2; ++i) {
        frames.emplace_back(height, width, CV_8UC3, cv::Scalar(255, 255, 255));  // flat flash
    }
    for (int i = 0; i < 9; ++i) {
        cv::Mat still = screen_at(54);
        if (i == 4 || i == 5) {
            cv::rectangle(still, cv::Rect(width / 4, height / 3, width / 3, height / 6),
                          cv::Scalar(30, 200, 90), cv::FILLED);  // a blink
        }
        frames.push_back(still);
    }
    return frames;
}

flash::FrameList write_awkward_phone_directory(const fs::path& dir) {
    std::vector<cv::Mat> images = phone_screen_frames();
    // Index 7 is a scroll frame and 15 a still. The cropped frame needs a picture at least 100 x
    // 200, which the defaults of 120 x 240 satisfy.
    images[7] = cv::Mat();                                      // no file at all
    images[15] = images[15](cv::Rect(0, 0, 100, 200)).clone();  // another size
    flash::FrameList frames = write_frames(dir, images);
    // This must follow write_frames, because it overwrites the PNG already written for frame 11,
    // the last scroll frame.
    write_file(frames[11].path, "not a png");
    return frames;
}

}  // namespace testing_support
