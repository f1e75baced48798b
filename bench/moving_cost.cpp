// Measures the CPU time per frame of the content motion that --moving-flash adds to the
// similarity pass, beside the frame's decoding: the reduction of a gray frame (once per
// picture in the pass), the search over every shift and the cells' changes, so that its
// share of a run can be read off; and a pair measured from its two gray frames alone
// (both reduced), as the plain sequential pass does.
//
// Usage: bench-moving-cost <video.mp4> [frames]   (default: the first 120 frames)
// Prints one "key value" line per figure (milliseconds of CPU time per frame or pair).

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "metrics/content_motion.hpp"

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
        std::cerr << "usage: bench-moving-cost <video.mp4> [frames]\n";
        return 2;
    }
    const int wanted = argc > 2 ? std::max(2, std::stoi(argv[2])) : 120;
    cv::setNumThreads(1);

    cv::VideoCapture capture = flash::open_video(argv[1]);
    std::vector<cv::Mat> gray;
    std::vector<double> decode_ms;
    for (int i = 0; i < wanted; ++i) {
        cv::Mat frame;
        const double t0 = cpu_ms();
        if (!capture.read(frame) || frame.empty()) {
            break;
        }
        decode_ms.push_back(cpu_ms() - t0);
        cv::Mat g;
        cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
        gray.push_back(g);
    }
    if (gray.size() < 2) {
        std::cerr << "bench-moving-cost: fewer than two frames in " << argv[1] << "\n";
        return 2;
    }
    const flash::MotionGrid grid = flash::motion_grid(gray[0].cols, gray[0].rows);
    std::vector<cv::Mat> reduced;
    std::vector<double> reduce_ms;
    for (const cv::Mat& g : gray) {
        const double t0 = cpu_ms();
        reduced.push_back(flash::reduce_for_motion(g, grid));
        reduce_ms.push_back(cpu_ms() - t0);
    }
    std::vector<double> measure_ms;
    std::vector<double> pair_ms;
    int moving = 0;
    for (std::size_t i = 1; i < gray.size(); ++i) {
        double t0 = cpu_ms();
        const flash::ContentMotion m = flash::measure_content_motion(reduced[i - 1], reduced[i], grid, 20);
        measure_ms.push_back(cpu_ms() - t0);
        moving += m.moves() ? 1 : 0;
        t0 = cpu_ms();
        flash::measure_pair_motion(gray[i - 1], gray[i], 20);
        pair_ms.push_back(cpu_ms() - t0);
    }
    std::cout << "frame " << gray[0].cols << "x" << gray[0].rows << "\n"
              << "reduced " << grid.width << "x" << grid.height << "\n"
              << "frames " << gray.size() << "\n"
              << "moving_frames " << moving << "\n"
              << "decode_ms " << median(decode_ms) << "\n"
              << "reduce_ms " << median(reduce_ms) << "\n"
              << "motion_ms " << median(measure_ms) << "\n"
              << "frame_ms " << median(reduce_ms) + median(measure_ms) << "\n"
              << "pair_ms " << median(pair_ms) << "\n"
              << "frame_per_decode " << (median(reduce_ms) + median(measure_ms)) / median(decode_ms) << "\n";
    return 0;
}
