// Measures the CPU time of the full-frame summary of one gray frame, beside one
// same-size cv::matchTemplate (the similarity the pass computes for every frame anyway),
// so the summary's share of a run can be read off directly.
//
// Usage: bench-full-frame-summary [width height [repeats]]   (default 1080 2400 200)
// Prints one "key value" line per figure (milliseconds of CPU time per frame).

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics/frame_summary.hpp"

namespace {

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A screen-like frame: text lines of thin strokes on a dark page, and a picture.
cv::Mat screen(int width, int height, uint64_t seed) {
    cv::Mat m(height, width, CV_8UC1, cv::Scalar(25));
    cv::RNG rng(seed);
    for (int y = 40; y + 30 < height; y += 48) {
        for (int x = 30; x + 60 < width; x += rng.uniform(40, 120)) {
            cv::rectangle(m, cv::Rect(x, y, rng.uniform(20, 50), 24), cv::Scalar(200), 2);
        }
    }
    rng.fill(m(cv::Rect(0, height / 4, width, height / 5)), cv::RNG::UNIFORM, 0, 256);
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int width = argc > 2 ? std::stoi(argv[1]) : 1080;
    const int height = argc > 2 ? std::stoi(argv[2]) : 2400;
    const int repeats = argc > 3 ? std::max(1, std::stoi(argv[3])) : 200;
    cv::setNumThreads(1);

    const cv::Mat a = screen(width, height, 1);
    const cv::Mat b = screen(width, height, 2);
    std::vector<double> summary_ms;
    unsigned checksum = 0;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = cpu_ms();
        const flash::FrameSummary s = flash::summarize_frame(i % 2 == 0 ? a : b);
        summary_ms.push_back(cpu_ms() - t0);
        checksum += s.mean[static_cast<size_t>(i % flash::FrameSummary::kCells)];
    }
    std::vector<double> match_ms;
    for (int i = 0; i < std::max(1, repeats / 20); ++i) {
        cv::Mat result;
        const double t0 = cpu_ms();
        cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
        match_ms.push_back(cpu_ms() - t0);
    }
    const double summary = median(summary_ms);
    const double match = median(match_ms);
    std::cout << "frame " << width << "x" << height << "\n"
              << "summary_ms " << summary << "\n"
              << "summary_best_ms " << *std::min_element(summary_ms.begin(), summary_ms.end()) << "\n"
              << "match_template_ms " << match << "\n"
              << "summary_per_match " << summary / match << "\n"
              << "summary_bytes " << sizeof(flash::FrameSummary) << "\n"
              << "checksum " << checksum << "\n";
    return 0;
}
