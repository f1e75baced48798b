/*
 * Builds the default detectors and runs scene segments through them, turning any exception a
 * detector throws into a one-line message. make_default_detectors gives each detector its own
 * stage's parameters plus flags drawn from the step's profile. dispatch_segments passes each
 * segment to every detector that takes it, collecting findings and lost segments into one
 * Dispatched.
 */
#include "detectors/detector_set.hpp"

#include <exception>
#include <iterator>
#include <string>

#include "detectors/flash_detector.hpp"
#include "detectors/full_frame/full_frame_detector.hpp"
#include "detectors/moving/moving_flash_detector.hpp"
#include "detectors/motional_detector.hpp"
#include "detectors/special_detector.hpp"
#include "detectors/stable/stable_detector.hpp"
#include "records/step_profile.hpp"

namespace flash {

namespace {

// The error's text on one line: OpenCV's messages end in a newline and may hold more.
std::string one_line(std::string text) {
    // Line breaks become spaces, so "bad size\n" turns into "bad size " before trimming.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // Only trailing spaces are cut. A message that is all spaces or empty finds npos and is erased
    // from 0, leaving an empty string.
    const std::size_t end = text.find_last_not_of(' ');
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// Rethrowing the captured exception is the only way to read its message. Anything not derived from
// std::exception gets fixed text.
std::string text_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return one_line(e.what());
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

DetectorSet make_default_detectors(const FlashParams& params) {
    // The step's profile decides the stable detector's video playback flag and whether the
    // motional detector runs at all.
    const StepProfile profile = profile_of(params.step);
    DetectorSet detectors;
    detectors.push_back(std::make_unique<StableFlashDetector>(params.video_mode, params.region_mode,
                                                              params.segmentation.stable_ratio, params.similarity,
                                                              profile.video_playback));
    detectors.push_back(std::make_unique<MotionalFlashDetector>(params.swipe, profile.swipe_step));
    detectors.push_back(std::make_unique<SpecialFlashDetector>(params.follow_hand, params.similarity));
    detectors.push_back(std::make_unique<FullFrameFlashDetector>(params.full_frame));
    detectors.push_back(std::make_unique<MovingFlashDetector>(params.moving));
    return detectors;
}

Dispatched dispatch_segments(const FrameList& frames, const PassMeasurements& measured,
                             const std::vector<SceneSegment>& segments, const DetectorSet& detectors,
                             FrameStore& store) {
    Dispatched out;
    for (const SceneSegment& segment : segments) {
        // Empty or reversed ranges are skipped outright: they give no findings and are not
        // reported as lost.
        if (!(segment.start < segment.end)) {
            continue;
        }
        const SceneType type = segment.scene_type;
        // Every type but ANIMATOR and SPECIAL is named STABLE (scene_name).
        const SceneType kind = type == SceneType::ANIMATOR || type == SceneType::SPECIAL ? type : SceneType::STABLE;
        const SceneView scene{frames, measured, segment.start, segment.end, kind};
        for (const auto& detector : detectors) {
            if (!detector->takes(type)) {
                continue;
            }
            // The count before this detector lets a throw cut the findings back to what earlier
            // detectors gave. Later detectors still run on the same segment, and each throwing
            // detector adds its own lost entry.
            const std::size_t kept = out.findings.size();
            try {
                std::vector<FlashFinding> found = detector->detect(scene, store);
                out.findings.insert(out.findings.end(), std::make_move_iterator(found.begin()),
                                    std::make_move_iterator(found.end()));
            } catch (...) {
                out.findings.resize(kept);
                out.lost.push_back({segment, text_of(std::current_exception())});
            }
        }
    }
    return out;
}

}  // namespace flash
