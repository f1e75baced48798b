// Counts how many frame pairs of a video the similarity pass still hands to
// cv::matchTemplate because the exact correlation cannot prove what the match would store,
// and times the exact path per pair.
//
// Usage: bench-match-share <video.mp4>
// Prints one "key value" line per figure.

#include <ctime>
#include <iostream>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "metrics/exact_correlation.hpp"
#include "pass/pair_similarity.hpp"
#include "sources/written_frame_gray.hpp"

namespace {

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-match-share <video.mp4>\n";
        return 2;
    }
    cv::setNumThreads(1);
    cv::VideoCapture capture = flash::open_video(argv[1]);
    if (!capture.isOpened()) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    const flash::SimilarityParams rule;
    flash::MeasuredFrame prev;
    long pairs = 0;
    long matched = 0;
    long little_spread = 0;  // no estimate: a frame all but flat against its level
    long undecided = 0;      // an estimate whose interval holds more than one stored value
    double moments_ms = 0.0;
    double exact_ms = 0.0;  // Σab, the estimate and the decision, for the pairs it decides
    cv::Mat frame;
    for (bool first = true; capture.read(frame) && !frame.empty(); first = false) {
        flash::MeasuredFrame cur;
        cur.gray = app::png_fixed_point_gray(frame);
        double t0 = cpu_ms();
        cur.moments = flash::pixel_moments(cur.gray);
        moments_ms += cpu_ms() - t0;
        if (!first) {
            t0 = cpu_ms();
            const flash::PairOutcome outcome = flash::fast_pair_similarity(prev, cur, rule);
            const double spent = cpu_ms() - t0;
            ++pairs;
            if (outcome.matched) {
                ++matched;
                const auto estimate = flash::estimate_correlation(prev.moments, cur.moments,
                                                                  flash::cross_sum(prev.gray, cur.gray));
                ++(estimate ? undecided : little_spread);
            } else {
                exact_ms += spent;
            }
        }
        prev = cur;
    }
    const long decided = pairs - matched;
    std::cout << "pairs " << pairs << "\n"
              << "matched " << matched << "\n"
              << "matched_little_spread " << little_spread << "\n"
              << "matched_undecided " << undecided << "\n"
              << "match_share_percent " << (pairs > 0 ? 100.0 * static_cast<double>(matched) / static_cast<double>(pairs) : 0.0) << "\n"
              << "moments_ms_per_frame " << (pairs > 0 ? moments_ms / static_cast<double>(pairs + 1) : 0.0) << "\n"
              << "exact_ms_per_pair " << (decided > 0 ? exact_ms / static_cast<double>(decided) : 0.0) << "\n";
    return 0;
}
