// Prints what the full-frame flash detector sees in a video, frame by frame, to tune it
// and to check a recording's labels: the share of the screen that departs from the
// previous frame, the share that is nearly one colour, the mean level, and the flashes
// found with the default tuning (or with the values given as key=value).
//
// Usage: full-frame-trace <video> [departure=48] [screen_share=0.7] ...
//
// Frames are decoded in order and turned gray as the analyzer turns a video frame gray
// (the PNG library's fixed-point conversion); timestamps follow from the frame rate.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "sources/written_frame_gray.hpp"
#include "detectors/full_frame/full_frame_flashes.hpp"
#include "metrics/full_frame_change.hpp"

namespace {

flash::FullFrameParams parse_params(int argc, char** argv) {
    flash::FullFrameParams p;
    std::map<std::string, double*> doubles = {{"departure", &p.full_flash_departure},
                                              {"screen_share", &p.full_flash_screen_share},
                                              {"agree_share", &p.full_flash_agree_share},
                                              {"blank_share", &p.full_flash_blank_share},
                                              {"content_share", &p.full_flash_content_share}};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (doubles.count(key) != 0) {
            *doubles[key] = std::stod(value);
        } else if (key == "max_run_ms") {
            p.full_flash_max_run_ms = std::stoll(value);
        } else if (key == "blank_tolerance") {
            p.full_flash_blank_tolerance = std::stoi(value);
        } else {
            throw std::runtime_error("unknown setting: " + arg);
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 2) {
        std::cerr << "usage: full-frame-trace <video> [key=value ...]\n";
        return 2;
    }
    const flash::FullFrameParams params = parse_params(argc, argv);
    cv::VideoCapture capture = flash::open_video(argv[1]);
    if (!capture.isOpened()) {
        throw std::runtime_error(std::string("cannot open ") + argv[1]);
    }
    const double fps = capture.get(cv::CAP_PROP_FPS) > 0.001 ? capture.get(cv::CAP_PROP_FPS) : 30.0;
    std::vector<flash::FrameSummary> summaries;
    flash::FrameList frames;
    std::vector<double> levels;
    for (cv::Mat frame; capture.read(frame);) {
        const cv::Mat gray = app::png_fixed_point_gray(frame);
        summaries.push_back(flash::summarize_frame(gray));
        flash::FrameRecord record;
        record.index = static_cast<int32_t>(frames.size());
        record.timestamp_ms = static_cast<int64_t>(std::llround(static_cast<double>(frames.size()) * 1000.0 / fps));
        frames.push_back(record);
        levels.push_back(cv::mean(gray)[0]);
    }
    const auto change = flash::full_frame_change_series(summaries, params);
    std::printf("frame  time_ms  change  uniform  level\n");
    for (size_t i = 0; i < summaries.size(); ++i) {
        std::printf("%5zu %8lld  %6.3f  %7.3f  %5.1f\n", i, static_cast<long long>(frames[i].timestamp_ms),
                    static_cast<double>(change[i]), flash::uniform_share(summaries[i], params.full_flash_blank_tolerance),
                    levels[i]);
    }
    const auto flashes = flash::detect_full_frame_flashes(summaries, frames, 0,
                                                          static_cast<int32_t>(summaries.size()), params);
    for (const auto& f : flashes) {
        std::printf("flash %d %d %s\n", f.first, f.after,
                    f.kind == flash::FullFrameFlashKind::Return ? "return" : "blank");
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "full-frame-trace: " << e.what() << "\n";
    return 2;
}
