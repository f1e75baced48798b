// Times the stages of one analysis of a directory of frames with default parameters:
// the similarity pass (sequential or on all cores), scene segmentation and each
// segment's detector, so that the cost of the later stages can be seen beside the pass.
//
// Usage: bench-stage-times <png-dir> [sequential]

#include <malloc.h>

#include <chrono>
#include <iostream>
#include <string>

#include "sources/dir_source.hpp"
#include "findings/findings_postprocess.hpp"
#include "pass/pass_measurements.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "pass/parallel_similarity_pass.hpp"
#include "frames/recent_results.hpp"
#include "pass/similarity_pass.hpp"
#include "scenes/video_scene_parser.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-stage-times <png-dir> [sequential]\n";
        return 2;
    }
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    const bool sequential = argc > 2 && std::string(argv[2]) == "sequential";

    flash::FrameList frames = app::load_dir_frames(argv[1], app::SourceOptions{});
    flash::FlashParams params;
    params.video_start_timestamp = frames.empty() ? 0 : frames.front().timestamp_ms;
    flash::PassMeasurements measured;

    auto t0 = std::chrono::steady_clock::now();
    if (sequential) {
        flash::sequential_similarity_pass(frames);
    } else {
        flash::parallel_similarity_pass(frames, params.io_ring_slots, nullptr, &measured);
    }
    std::cout << "similarity_pass_s " << seconds_since(t0) << "  frames " << frames.size() << "\n";

    // The analyzer's run keeps the same per-thread state while the later stages work.
    const flash::FrameShapesScope scope(sequential ? nullptr : &measured.shapes);
    flash::RecentResults recent;
    const flash::RecentResultsScope recent_scope(sequential ? nullptr : &recent);
    t0 = std::chrono::steady_clock::now();
    const std::vector<flash::SceneSegment> segments =
        flash::VideoSceneParser(params, sequential ? nullptr : &measured.drops).parse(frames);
    std::cout << "scene_parse_s " << seconds_since(t0) << "\n";

    const flash::DetectorSet detectors = flash::make_default_detectors(params);
    for (const flash::SceneSegment& s : segments) {
        t0 = std::chrono::steady_clock::now();
        const std::vector<flash::FlashFinding> found = flash::dispatch_segments(frames, {s}, detectors);
        std::cout << "segment " << s.start << ".." << s.end << " " << flash::scene_name(s.scene_type)
                  << " findings " << found.size() << " detect_s " << seconds_since(t0) << "\n";
    }
    return 0;
}
