// Synthesises a benchmark phone recording: a portrait UI screen at 60 fps with still
// stretches, scrolling, a blinking caret and white flashes. Writes the video (mp4v) and,
// when a directory is given, the same decoded frames as PNG files for a directory run.
//
// Usage: bench-make-phone-recording <width> <height> <seconds> <out.mp4> [png-dir]
//
// Deterministic: every shape comes from fixed tables and cv::RNG seeds.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"

namespace {

constexpr double kFps = 60.0;

// A long scrollable page: list rows with avatars, text lines and a few picture cards.
cv::Mat draw_feed(int width, int height) {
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
cv::Mat draw_screen(const cv::Mat& feed, int width, int height, int offset, bool caret) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: bench-make-phone-recording <width> <height> <seconds> <out.mp4> [png-dir]\n";
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string out = argv[4];
    const std::string png_dir = argc > 5 ? argv[5] : "";
    const int frames = static_cast<int>(seconds * kFps);
    if (width < 64 || height < 64 || frames < 2) {
        std::cerr << "bad size or length\n";
        return 2;
    }

    const cv::Mat feed = draw_feed(width, height * 4);
    cv::VideoWriter writer(out, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps, cv::Size(width, height));
    if (!writer.isOpened()) {
        std::cerr << "cannot open video writer for " << out << "\n";
        return 2;
    }
    // A repeating 2 s cycle: still 0.6 s (caret blinking), scroll 0.5 s, still 0.4 s,
    // a three-frame white flash, still, a short scroll back.
    const int max_offset = height * 4 - height;
    int offset = 0;
    for (int i = 0; i < frames; ++i) {
        const int t = i % 120;
        bool flash = false;
        if (t >= 36 && t < 66) {
            offset = std::min(offset + height / 60, max_offset);
        } else if (t >= 90 && t < 93) {
            flash = true;
        } else if (t >= 108 && t < 114) {
            offset = std::max(offset - height / 90, 0);
        }
        cv::Mat screen = flash ? cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255))
                               : draw_screen(feed, width, height, offset, (i / 30) % 2 == 0);
        writer.write(screen);
    }
    writer.release();

    if (!png_dir.empty()) {
        // The directory input holds what a decoder sees, like screenshots of the same run.
        std::filesystem::create_directories(png_dir);
        cv::VideoCapture capture = flash::open_video(out);
        cv::Mat frame;
        for (int i = 0; capture.read(frame) && !frame.empty(); ++i) {
            // The stem carries the frame's time, as screenshot tools name their files.
            char name[32];
            std::snprintf(name, sizeof name, "shot_%08lld.png", std::llround(i * 1000.0 / kFps));
            if (!cv::imwrite((std::filesystem::path(png_dir) / name).string(), frame)) {
                std::cerr << "cannot write " << name << "\n";
                return 2;
            }
        }
    }
    return 0;
}
