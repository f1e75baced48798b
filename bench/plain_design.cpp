// The plain design, for comparison: every frame of the video written first, then the
// similarity pass with one loader thread decoding the files into the gray ring while the
// calling thread compares, then scene segmentation and the detectors doing all of their
// work (nothing skipped, nothing reused). Writes the findings count and the time taken.
//
// Usage: bench-plain-design <video.mp4>

#include <chrono>
#include <iostream>

#include "baseline/async_similarity_pass.hpp"
#include "detectors/detector_set.hpp"
#include "findings/findings_postprocess.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "records/step_profile.hpp"
#include "scenes/video_scene_parser.hpp"
#include "sources/frame_directory.hpp"
#include "sources/video_feed.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-plain-design <video.mp4>\n";
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const app::FrameDirectory frame_dir;
    flash::FrameList frames = app::load_video_frames(argv[1], app::SourceOptions{}, frame_dir);
    if (frames.size() < 2) {
        std::cerr << "Need at least 2 frames.\n";
        return 2;
    }
    flash::FlashParams params;
    params.step.video_start_timestamp = frames.front().timestamp_ms;
    flash::async_similarity_pass(frames, params.pass.io_ring_slots);
    // The plain pass measures nothing beside the similarities.
    const flash::PassMeasurements measured;
    flash::FrameStore store(flash::FrameStore::Options{false, false});
    const flash::StepProfile profile = flash::profile_of(params.step);
    const std::vector<flash::SceneSegment> segments =
        flash::VideoSceneParser(params.segmentation, profile, measured, store).parse(frames);
    const flash::DetectorSet detectors = flash::make_default_detectors(params);
    const std::vector<flash::FlashFinding> findings = flash::postprocess_findings(
        flash::dispatch_segments(frames, measured, segments, detectors, store).findings,
        params.step);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cout << "frames " << frames.size() << "\nfindings " << findings.size() << "\nseconds " << seconds << "\n";
    return 0;
}
