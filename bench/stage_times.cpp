// Times the stages of one analysis of a directory of frames with default parameters:
// the similarity pass (sequential or on all cores), scene segmentation and each
// segment's detector, so that the cost of the later stages can be seen beside the pass.
//
// Usage: bench-stage-times <png-dir> [sequential]

#include <malloc.h>

#include <chrono>
#include <iostream>
#include <string>

#include "detectors/detector_set.hpp"
#include "flash/frame_feed.hpp"
#include "frames/frame_store.hpp"
#include "pass/similarity_pass.hpp"
#include "records/step_profile.hpp"
#include "scenes/video_scene_parser.hpp"
#include "sources/dir_source.hpp"

namespace {

// Wall-clock seconds on the steady clock since t0, so the stage times are unaffected by changes to
// the system clock.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench-stage-times <png-dir> [sequential]\n";
        return 2;
    }
    // glibc tuning: blocks under 32 MiB come from the heap instead of fresh mmap, and the heap is
    // trimmed only once 256 MiB lies free at its top, so large frame buffers are reused rather
    // than mapped and unmapped repeatedly during the timed stages.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Any second argument other than exactly "sequential" leaves the pass on all cores.
    const bool sequential = argc > 2 && std::string(argv[2]) == "sequential";

    flash::FileFeed feed(app::load_dir_frames(argv[1], app::SourceOptions{}));
    flash::FlashParams params;
    // Timestamps are taken relative to the first frame's; an empty directory falls back to 0.
    params.step.video_start_timestamp = feed.count() > 0 ? feed.timestamp_of(0) : 0;
    if (sequential) {
        params.pass.io_ring_slots = 0;
    }
    const flash::StepProfile profile = flash::profile_of(params.step);
    flash::FrameStore store;

    // t0 is reset before each stage, so each printed time covers that stage alone.
    auto t0 = std::chrono::steady_clock::now();
    // The pass fills store and pass.measured, which the parser and detectors below read, so it
    // must run first.
    const flash::PassResult pass = flash::similarity_pass(feed, store, params.pass, params.similarity,
                                                          {profile.segments_by_window(), profile.follow_hand_step});
    const flash::FrameList& frames = pass.frames;
    std::cout << "similarity_pass_s " << seconds_since(t0) << "  frames " << frames.size() << "\n";

    t0 = std::chrono::steady_clock::now();
    const std::vector<flash::SceneSegment> segments =
        flash::VideoSceneParser(params.segmentation, profile, pass.measured, store).parse(frames);
    std::cout << "scene_parse_s " << seconds_since(t0) << "\n";

    const flash::DetectorSet detectors = flash::make_default_detectors(params);
    // Each segment is dispatched on its own as a one-element list so its detector time prints
    // separately; findings are counted, not post-processed.
    for (const flash::SceneSegment& s : segments) {
        t0 = std::chrono::steady_clock::now();
        const flash::Dispatched found =
            flash::dispatch_segments(frames, pass.measured, {s}, detectors, store);
        std::cout << "segment " << s.start << ".." << s.end << " " << flash::scene_name(s.scene_type)
                  << " findings " << found.findings.size() << " detect_s " << seconds_since(t0) << "\n";
    }
    return 0;
}
