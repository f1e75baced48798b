/*
 * Synthesises screen recordings for the analyzer's tests and writes them as PNG frames named by
 * their timestamps. write_video_scene_recording calls the other two functions for each of the 110
 * frames. It picks the frame's state, shifts the stripes only while playing, and seeds a paused
 * frame's flicker with the frame's number plus one, so every run draws the same pixels.
 */
#include "video_scene_recording.hpp"

#include <cmath>
#include <string>

#include "test_support.hpp"

namespace testing_support {

// Frame 3 lands at 1000 + round(50) = 1050 ms; the rounding gives steps of 16 or 17 ms between
// frames.
int64_t video_scene_timestamp(int i) { return 1000 + std::llround(i * 1000.0 / 60.0); }

cv::Mat video_scene_screen(Video video, int k, uint64_t noise_seed) {
    cv::Mat m(320, 180, CV_8UC1, cv::Scalar(128));
    m.rowRange(0, 40).setTo(100);
    m.rowRange(280, 320).setTo(100);
    if (video == Video::blank) {
        return m;
    }
    cv::RNG rng(static_cast<uint64>(noise_seed));
    for (int r = 80; r < 240; ++r) {
        for (int c = 10; c < 170; ++c) {
            double v = 128.0 + 100.0 * std::sin(2.0 * CV_PI * (c + k) / 32.0);
            if (video == Video::paused) {
                v += rng.uniform(-2, 3);
            }
            m.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(v);
        }
    }
    return m;
}

void write_video_scene_recording(const std::filesystem::path& dir, Video video, const std::set<int>& blank) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kVideoSceneFrames; ++i) {
        const Video v = blank.count(i) != 0 ? Video::blank : video;
        write_image(dir / (std::to_string(video_scene_timestamp(i)) + ".png"),
                    video_scene_screen(v, video == Video::playing ? i : 0, static_cast<uint64_t>(i + 1)));
    }
}

}  // namespace testing_support
