// Measures the CPU time per frame of the work no design of the analyzer can avoid, on the
// recording the benchmark runs: decoding the video and taking each frame's gray picture in
// memory (video input), decoding the PNGs of a directory input as gray (directory input),
// and one cv::matchTemplate per pair of frames. Encoding each frame's PNG, which only the
// plain design still does, is measured beside them.
//
// Usage: bench-floor <video.mp4> <png-dir> [scratch-dir]
// Prints one "key value" line per figure (milliseconds of CPU time per frame).

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "sources/written_frame_gray.hpp"

namespace fs = std::filesystem;

namespace {

// CPU time of the whole process: the floor counts work, not waiting, including the work
// of the video decoder's own threads. Each phase runs alone, so nothing else is counted.
double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::vector<fs::path> sorted_pngs(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".png") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: bench-floor <video.mp4> <png-dir> [scratch-dir]\n";
        return 2;
    }
    // The matching is timed at its best: the same allocator setting the analyzer uses.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    cv::setNumThreads(1);

    const fs::path scratch = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "bench-floor";
    fs::create_directories(scratch);

    // Video decoding: every frame read into one reused picture, the whole loop timed (the
    // decoder works ahead on its own threads between reads). Frames kept for the later
    // phases would each need fresh pages from the kernel, a cost of keeping, not of
    // decoding, so they are taken in a second, untimed opening.
    std::size_t decoded = 0;
    double decode = 0.0;
    {
        cv::VideoCapture capture = flash::open_video(argv[1]);
        if (!capture.isOpened()) {
            std::cerr << "cannot open " << argv[1] << "\n";
            return 2;
        }
        cv::Mat frame;
        const double decode_start = cpu_ms();
        while (capture.read(frame) && !frame.empty()) {
            ++decoded;
        }
        decode = cpu_ms() - decode_start;
    }
    if (decoded < 2) {
        std::cerr << "too few frames\n";
        return 2;
    }
    constexpr std::size_t kept_frames = 60;
    std::vector<cv::Mat> frames;
    {
        cv::VideoCapture capture = flash::open_video(argv[1]);
        cv::Mat frame;
        while (frames.size() < kept_frames && capture.read(frame) && !frame.empty()) {
            frames.push_back(frame.clone());
        }
    }
    const auto n = static_cast<double>(frames.size());
    const auto all = static_cast<double>(decoded);

    // The gray picture of each decoded frame, made in memory as a video run makes it.
    double gray = 0.0;
    for (const cv::Mat& frame : frames) {
        const double t0 = cpu_ms();
        const cv::Mat g = app::png_fixed_point_gray(frame);
        gray += cpu_ms() - t0;
        if (g.empty()) return 2;
    }

    // PNG encoding of each frame, written to a file as the plain design does.
    double encode = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string file = (scratch / ("f_" + std::to_string(i) + ".png")).string();
        const double t0 = cpu_ms();
        cv::imwrite(file, frames[i]);
        encode += cpu_ms() - t0;
    }

    // Gray decoding of the directory input.
    const std::vector<fs::path> pngs = sorted_pngs(argv[2]);
    std::vector<cv::Mat> grays;
    double png_decode = 0.0;
    for (std::size_t i = 0; i < pngs.size() && i < frames.size(); ++i) {
        const double t0 = cpu_ms();
        grays.push_back(cv::imread(pngs[i].string(), cv::IMREAD_GRAYSCALE));
        png_decode += cpu_ms() - t0;
    }

    // One same-size template match per pair.
    double match = 0.0;
    for (std::size_t i = 1; i < grays.size(); ++i) {
        cv::Mat result;
        const double t0 = cpu_ms();
        cv::matchTemplate(grays[i - 1], grays[i], result, cv::TM_CCOEFF_NORMED);
        match += cpu_ms() - t0;
    }
    const double pairs = std::max(1.0, static_cast<double>(grays.size()) - 1.0);
    fs::remove_all(scratch);

    const double video_ms = decode / all + gray / n + match / pairs;
    const double dir_ms = png_decode / static_cast<double>(grays.size()) + match / pairs;
    std::cout << "frames " << decoded << "\n"
              << "video_decode_ms " << decode / all << "\n"
              << "gray_conversion_ms " << gray / n << "\n"
              << "png_encode_ms " << encode / n << "\n"
              << "png_gray_decode_ms " << png_decode / static_cast<double>(grays.size()) << "\n"
              << "match_ms " << match / pairs << "\n"
              << "video_floor_cpu_ms " << video_ms << "\n"
              << "dir_floor_cpu_ms " << dir_ms << "\n"
              << "video_floor_2core_fps " << 2000.0 / video_ms << "\n"
              << "dir_floor_2core_fps " << 2000.0 / dir_ms << "\n";
    return 0;
}
