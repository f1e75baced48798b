// Writes a synthetic screen recording of a video playing inside a still screen, as a
// directory of PNG frames named by their timestamp in milliseconds (60 fps, 110 frames).
//
//   make-video-scene-recording <output-directory> [--paused]
//
// The 180 x 320 screen is gray 128 with two gray-100 bars; its 160 x 160 video area shows
// moving stripes, so neighbouring frames match at about 0.98. The video area goes blank
// (flat gray 128) at frames 20, 26, 80 and 99; each blank frame and the frame after it
// match their predecessor at about 0.25. With --paused the stripes stand still (with a
// flicker of up to two gray levels), so only a step declared as video playback is
// examined as a video scene.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

constexpr int kFrames = 110;
const std::set<int> kBlankFrames = {20, 26, 80, 99};

int64_t timestamp(int i) { return 1000 + std::llround(i * 1000.0 / 60.0); }

cv::Mat screen(int i, bool paused) {
    cv::Mat m(320, 180, CV_8UC1, cv::Scalar(128));
    m.rowRange(0, 40).setTo(100);
    m.rowRange(280, 320).setTo(100);
    if (kBlankFrames.count(i) != 0) {
        return m;
    }
    cv::RNG rng(static_cast<uint64>(i + 1));
    const int k = paused ? 0 : i;
    for (int r = 80; r < 240; ++r) {
        for (int c = 10; c < 170; ++c) {
            double v = 128.0 + 100.0 * std::sin(2.0 * CV_PI * (c + k) / 32.0);
            if (paused) {
                v += rng.uniform(-2, 3);  // a still picture is never bit-identical
            }
            m.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(v);
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--paused")) {
        std::cerr << "usage: make-video-scene-recording <output-directory> [--paused]\n";
        return 2;
    }
    const bool paused = argc == 3;
    try {
        const std::filesystem::path dir(argv[1]);
        std::filesystem::create_directories(dir);
        for (int i = 0; i < kFrames; ++i) {
            const std::filesystem::path file = dir / (std::to_string(timestamp(i)) + ".png");
            if (!cv::imwrite(file.string(), screen(i, paused))) {
                std::cerr << "Cannot write " << file.string() << "\n";
                return 2;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    return 0;
}
