// Prints what the moving-flash detector sees in a video, frame by frame, to tune it and to
// check a recording's labels: each strip's motion, the cells whose unexplained change
// reaches half the departure, and the flashes found with the default tuning (or with the
// values given as key=value).
//
// Usage: moving-trace <video> [departure=40] [max_run_ms=150] [quiet_ms=100]
//
// Frames are decoded in order and turned gray as the analyzer turns a video frame gray;
// timestamps follow from the frame rate.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "detectors/moving/moving_flashes.hpp"
#include "flash/open_video.hpp"
#include "metrics/content_motion.hpp"
#include "sources/written_frame_gray.hpp"

namespace {

flash::MovingFlashParams parse_params(int argc, char** argv) {
    flash::MovingFlashParams p;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "departure") {
            p.moving_flash_departure = std::stoi(value);
        } else if (key == "max_run_ms") {
            p.moving_flash_max_run_ms = std::stoll(value);
        } else if (key == "quiet_ms") {
            p.moving_flash_quiet_ms = std::stoll(value);
        } else {
            throw std::runtime_error("unknown setting: " + arg);
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2) {
        std::cerr << "usage: moving-trace <video> [key=value ...]\n";
        return 2;
    }
    const flash::MovingFlashParams params = parse_params(argc, argv);
    cv::VideoCapture capture = flash::open_video(argv[1]);
    if (!capture.isOpened()) {
        throw std::runtime_error(std::string("cannot open ") + argv[1]);
    }
    const double fps = capture.get(cv::CAP_PROP_FPS) > 0.001 ? capture.get(cv::CAP_PROP_FPS) : 30.0;
    const int32_t level = flash::moving_flash_kept_level(params);
    std::vector<flash::ContentMotion> motions;
    flash::FrameList frames;
    cv::Mat prev;
    for (cv::Mat frame; capture.read(frame);) {
        const cv::Mat gray = app::png_fixed_point_gray(frame);
        motions.push_back(prev.empty() ? flash::ContentMotion{} : flash::measure_pair_motion(prev, gray, level));
        prev = gray;
        flash::FrameRecord record;
        record.index = static_cast<int32_t>(frames.size());
        record.timestamp_ms = static_cast<int64_t>(std::llround(static_cast<double>(frames.size()) * 1000.0 / fps));
        frames.push_back(record);
    }
    for (std::size_t i = 0; i < motions.size(); ++i) {
        const flash::ContentMotion& m = motions[i];
        std::printf("%5zu largest %3d strips", i, m.largest);
        if (m.moves()) {
            for (const flash::StripMotion& s : m.strips) {
                std::printf(" %d,%d", s.dx, s.dy);
            }
        } else {
            std::printf(" -");
        }
        std::printf(" cells");
        for (const flash::UnexplainedChange& c : m.changes) {
            std::printf(" r%dc%d:%d", c.cell / m.grid.columns, c.cell % m.grid.columns, c.change);
        }
        std::printf("\n");
    }
    for (const auto& f : flash::detect_moving_flashes(motions, frames, 0, static_cast<int32_t>(frames.size()), params)) {
        std::printf("flash %d %d at %d,%d %dx%d\n", f.first, f.after, f.area.x, f.area.y, f.area.width, f.area.height);
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "moving-trace: " << e.what() << "\n";
    return 2;
}
