// Measures the CPU time per frame of the photosensitivity check on the recording the
// benchmark runs, beside the frame's decoding and one same-size cv::matchTemplate: the
// light of the frame's cells (taken once per frame, on any core) and the following of the
// cells in frame order (on one core at a time), so the check's share of a run can be read
// off directly.
//
// Usage: bench-photosensitivity-cost <video.mp4> [frames]   (default: the first 120 frames)
// Prints one "key value" line per figure (milliseconds of CPU time per frame).

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "photosensitivity/light_grid.hpp"
#include "photosensitivity/light_tracker.hpp"
#include "photosensitivity/srgb_table.hpp"

namespace {

// CPU time of the whole process, the video decoder's own threads included.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-photosensitivity-cost <video.mp4> [frames]\n";
        return 2;
    }
    const int wanted = argc > 2 ? std::max(2, std::stoi(argv[2])) : 120;
    cv::setNumThreads(1);

    // Decoding, frame by frame; the decoded frames are kept for the measures below.
    cv::VideoCapture capture = flash::open_video(argv[1]);
    std::vector<cv::Mat> frames;
    std::vector<double> decode_ms;
    for (int i = 0; i < wanted; ++i) {
        cv::Mat frame;
        const double t0 = cpu_ms();
        if (!capture.read(frame) || frame.empty()) {
            break;
        }
        decode_ms.push_back(cpu_ms() - t0);
        frames.push_back(frame);
    }
    if (frames.size() < 2) {
        std::cerr << "bench-photosensitivity-cost: fewer than two frames in " << argv[1] << "\n";
        return 2;
    }

    const auto table = flash::linear_srgb_table();
    const double third = 1.0 / 3.0;
    std::vector<double> light_ms;
    std::vector<double> follow_ms;
    flash::LightTracker tracker(third, third);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        double t0 = cpu_ms();
        const flash::CellLayout layout = flash::cell_layout(frames[i].size(), third, third);
        const flash::LightGrid grid = flash::measure_light(frames[i], layout, table);
        light_ms.push_back(cpu_ms() - t0);
        t0 = cpu_ms();
        tracker.add(static_cast<int32_t>(i), &layout, &grid);
        follow_ms.push_back(cpu_ms() - t0);
    }
    const flash::TrackedLight found = tracker.finish();

    std::vector<cv::Mat> gray(2);
    cv::cvtColor(frames[0], gray[0], cv::COLOR_BGR2GRAY);
    cv::cvtColor(frames[1], gray[1], cv::COLOR_BGR2GRAY);
    std::vector<double> match_ms;
    for (int i = 0; i < 5; ++i) {
        cv::Mat result;
        const double t0 = cpu_ms();
        cv::matchTemplate(gray[0], gray[1], result, cv::TM_CCOEFF_NORMED);
        match_ms.push_back(cpu_ms() - t0);
    }

    const double decode = median(decode_ms);
    const double light = median(light_ms);
    const double follow = median(follow_ms);
    std::cout << "frame " << frames[0].cols << "x" << frames[0].rows << "\n"
              << "frames " << frames.size() << "\n"
              << "cells " << found.cover->layout().cells() << "\n"
              << "decode_ms " << decode << "\n"
              << "light_ms " << light << "\n"
              << "follow_ms " << follow << "\n"
              << "check_ms " << light + follow << "\n"
              << "match_template_ms " << median(match_ms) << "\n"
              << "check_per_decode " << (light + follow) / decode << "\n"
              << "changes " << found.general.size() + found.red.size() << "\n";
    return 0;
}
