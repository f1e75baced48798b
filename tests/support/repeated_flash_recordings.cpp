/*
 * Generates H.264 recordings in which a flash repeats. The dark-theme recording cycles through
 * dark_page variants, and each listed frame is replaced by one white frame that also advances to
 * the next variant. The video recording brightens listed frames of video_scene_screen. Both add
 * capture noise from a seeded generator and encode through write_h264_video.
 */
#include "repeated_flash_recordings.hpp"

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "lossy_screen_recording.hpp"
#include "video_scene_recording.hpp"

namespace testing_support {

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;

// Dark page number `variant`: the pages differ in their title, text and photo.
cv::Mat dark_page(int variant) {
    // The pages are drawn at the same size as the lossy recordings, 360 x 640.
    cv::Mat page(kHeight, kWidth, CV_8UC3, cv::Scalar(36, 33, 32));
    page.rowRange(0, 24).setTo(cv::Scalar(18, 18, 18));  // status bar
    cv::putText(page, "21:07", cv::Point(12, 17), cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(220, 220, 220), 1,
                cv::LINE_AA);
    page.rowRange(24, 80).setTo(cv::Scalar(70, 52, 40));  // app bar
    // The title cycles with variant % 3 and the row texts rotate by variant through the six lines,
    // so neighbouring variants differ in every text row.
    const char* const titles[] = {"Settings", "Display", "Dark theme"};
    cv::putText(page, titles[variant % 3], cv::Point(16, 62), cv::FONT_HERSHEY_SIMPLEX, 0.9,
                cv::Scalar(235, 235, 235), 2, cv::LINE_AA);
    const char* const lines[] = {"Brightness level", "Adaptive brightness", "Screen timeout", "Font size",
                                 "Night light", "Colours"};
    for (int i = 0; i < 4; ++i) {
        // There are four rows, starting at 96 + 56 i, which ends the list above the card at row
        // 330.
        const int top = 96 + 56 * i;
        cv::circle(page, cv::Point(34, top + 20), 14, cv::Scalar(150 - 20 * i, 120, 90 + 30 * i), cv::FILLED,
                   cv::LINE_AA);
        cv::putText(page, lines[(i + variant) % 6], cv::Point(62, top + 18), cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar(225, 225, 225), 1, cv::LINE_AA);
        cv::putText(page, "tap to change", cv::Point(62, top + 38), cv::FONT_HERSHEY_SIMPLEX, 0.38,
                    cv::Scalar(150, 150, 150), 1, cv::LINE_AA);
    }
    // A photo: levels spread over most of the range, no level covering much of it.
    cv::Mat card = page(cv::Rect(16, 330, kWidth - 32, 290));
    for (int y = 0; y < card.rows; ++y) {
        for (int x = 0; x < card.cols; ++x) {
            // v runs from 0 to 199, so blue spans 30 to 229, green 20 to 169 and red 40 to 139.
            // Each variant shifts the pattern by 40.
            const int v = (x / 2 + y + 40 * variant) % 200;
            card.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(30 + v), static_cast<uchar>(20 + v * 3 / 4),
                                                 static_cast<uchar>(40 + v / 2));
        }
    }
    return page;
}

}  // namespace

void write_dark_navigation_recording(const std::filesystem::path& video, const std::set<int>& white) {
    cv::RNG rng(23);
    std::vector<cv::Mat> frames;
    int page = 0;
    for (int i = 0; i < 120; ++i) {
        cv::Mat frame;
        // Only numbers 0 to 119 can match; larger entries in `white` are ignored.
        if (white.count(i) != 0) {
            frame = cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(255));
            // After the k-th white frame, every dark frame shows dark_page(k).
            ++page;
        } else {
            frame = dark_page(page);
        }
        // Saturating addition leaves the white frames at 255, so they carry no visible noise.
        add_capture_noise(frame, rng);
        frames.push_back(frame);
    }
    write_h264_video(video, frames, 30.0);
}

void write_playing_video_with_bright_flashes(const std::filesystem::path& video, const std::set<int>& bright) {
    cv::RNG rng(29);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 120; ++i) {
        // Blank video frames come at 20, 26, 50, 56, 80, 86, 110 and 116.
        const int k = i % 30;
        const Video state = k == 20 || k == 26 ? Video::blank : Video::playing;
        cv::Mat frame = video_scene_screen(state, i, 1);
        if (bright.count(i) != 0) {
            // Each level maps to 0.4 v + 153: 0 becomes 153, 100 becomes 193 and 255 stays 255.
            // The map is linear with a positive slope, so correlations between frames are
            // unchanged.
            frame.convertTo(frame, -1, 0.4, 0.6 * 255.0);
        }
        add_capture_noise(frame, rng);
        frames.push_back(frame);
    }
    write_h264_video(video, frames, 60.0);
}

}  // namespace testing_support
