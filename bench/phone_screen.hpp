// The benchmark's synthetic phone screen: a portrait list/feed UI at 60 frames per second
// with still stretches, scrolling, a blinking caret and white flashes. Shared by the
// programs that write it as a constant-rate video and as a variable-rate one, so that both
// show the same pictures.
//
// Deterministic: every shape comes from fixed tables and cv::RNG seeds.

#pragma once

#include <algorithm>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace bench {

constexpr double kScreenFps = 60.0;

namespace detail {

// A long scrollable page: list rows with avatars, text lines and a few picture cards.
inline cv::Mat draw_feed(int width, int height) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(242, 242, 242));
    cv::RNG rng(7);
    const int row_h = width / 5;
    for (int top = 0; top + row_h <= height; top += row_h) {
        const bool card = rng.uniform(0, 5) == 0;
        if (card) {
            // A picture card: a smooth gradient with some noise, like a photo thumbnail.
            cv::Mat roi = page(cv::Rect(width / 20, top + 4, width * 9 / 10, row_h - 8));
            for (int y = 0; y < roi.rows; ++y) {
                auto* p = roi.ptr<cv::Vec3b>(y);
                for (int x = 0; x < roi.cols; ++x) {
                    const int n = rng.uniform(-6, 7);
                    p[x] = cv::Vec3b(cv::saturate_cast<uchar>(60 + x * 150 / roi.cols + n),
                                     cv::saturate_cast<uchar>(90 + y * 120 / roi.rows + n),
                                     cv::saturate_cast<uchar>(180 - x * 80 / roi.cols + n));
                }
            }
            continue;
        }
        const cv::Scalar avatar(rng.uniform(30, 230), rng.uniform(30, 230), rng.uniform(30, 230));
        const int r = row_h / 3;
        cv::circle(page, cv::Point(width / 12 + r / 2, top + row_h / 2), r, avatar, cv::FILLED,
                   cv::LINE_AA);
        const double scale = width / 540.0;
        const int text_x = width / 12 + r * 2;
        cv::putText(page, "Item " + std::to_string(top / row_h) + " title text",
                    cv::Point(text_x, top + row_h / 2 - 2), cv::FONT_HERSHEY_SIMPLEX, 0.9 * scale,
                    cv::Scalar(40, 40, 40), 2, cv::LINE_AA);
        cv::putText(page, "secondary line with some words " + std::to_string(rng.uniform(0, 999)),
                    cv::Point(text_x, top + row_h / 2 + static_cast<int>(30 * scale)),
                    cv::FONT_HERSHEY_SIMPLEX, 0.6 * scale, cv::Scalar(130, 130, 130), 1, cv::LINE_AA);
        cv::line(page, cv::Point(text_x, top + row_h - 1), cv::Point(width, top + row_h - 1),
                 cv::Scalar(215, 215, 215), 1);
    }
    return page;
}

// The screen at scroll offset `offset` (rows of the feed above the visible area).
inline cv::Mat draw_screen(const cv::Mat& feed, int width, int height, int offset, bool caret) {
    cv::Mat screen(height, width, CV_8UC3, cv::Scalar(250, 250, 250));
    const int status = height / 40;
    const int bar = height / 14;
    const int nav = height / 16;
    const int content = height - status - bar - nav;
    feed(cv::Rect(0, offset, width, content)).copyTo(screen(cv::Rect(0, status + bar, width, content)));
    screen(cv::Rect(0, 0, width, status)).setTo(cv::Scalar(120, 110, 100));
    screen(cv::Rect(0, status, width, bar)).setTo(cv::Scalar(160, 120, 30));
    cv::putText(screen, "Inbox", cv::Point(width / 20, status + bar * 2 / 3), cv::FONT_HERSHEY_SIMPLEX,
                width / 500.0, cv::Scalar(250, 250, 250), 2, cv::LINE_AA);
    screen(cv::Rect(0, height - nav, width, nav)).setTo(cv::Scalar(236, 236, 236));
    for (int k = 0; k < 4; ++k) {
        cv::circle(screen, cv::Point(width * (2 * k + 1) / 8, height - nav / 2), nav / 4,
                   cv::Scalar(110, 110, 110), 2, cv::LINE_AA);
    }
    if (caret) {
        // A search field caret in the app bar.
        cv::rectangle(screen, cv::Rect(width * 3 / 4, status + bar / 4, 3, bar / 2),
                      cv::Scalar(255, 255, 255), cv::FILLED);
    }
    return screen;
}

}  // namespace detail

// The screen frame by frame, in order. A repeating 2 s cycle: still 0.6 s (caret
// blinking), scroll 0.5 s, still 0.4 s, a three-frame white flash, still, a short scroll
// back.
class PhoneScreen {
public:
    PhoneScreen(int width, int height)
        : width_(width), height_(height), feed_(detail::draw_feed(width, height * 4)),
          max_offset_(height * 4 - height) {}

    // Frame `i_` of the recording; each call moves on to the next frame.
    cv::Mat next() {
        const int i = i_++;
        const int t = i % 120;
        bool flash = false;
        if (t >= 36 && t < 66) {
            offset_ = std::min(offset_ + height_ / 60, max_offset_);
        } else if (t >= 90 && t < 93) {
            flash = true;
        } else if (t >= 108 && t < 114) {
            offset_ = std::max(offset_ - height_ / 90, 0);
        }
        return flash ? cv::Mat(height_, width_, CV_8UC3, cv::Scalar(255, 255, 255))
                     : detail::draw_screen(feed_, width_, height_, offset_, (i / 30) % 2 == 0);
    }

private:
    int width_;
    int height_;
    cv::Mat feed_;
    int max_offset_;
    int offset_ = 0;
    int i_ = 0;
};

}  // namespace bench
