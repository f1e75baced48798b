// Synthesises a benchmark phone recording: the portrait UI screen of phone_screen.hpp at
// 60 fps. Writes the video (mp4v) and, when a directory is given, the same decoded frames
// as PNG files for a directory run.
//
// Usage: bench-make-phone-recording <width> <height> <seconds> <out.mp4> [png-dir]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "phone_screen.hpp"

namespace {

constexpr double kFps = bench::kScreenFps;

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

    cv::VideoWriter writer(out, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps, cv::Size(width, height));
    if (!writer.isOpened()) {
        std::cerr << "cannot open video writer for " << out << "\n";
        return 2;
    }
    bench::PhoneScreen screen(width, height);
    for (int i = 0; i < frames; ++i) {
        writer.write(screen.next());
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
