#pragma once

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "frames/gray_cache.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// The detectors of one run by dispatch slot: [0] STABLE scenes, [1] ANIMATOR scenes,
// [2] every other scene type.
using DetectorSet = std::array<std::unique_ptr<FlashDetector>, 3>;

// Builds a run's detectors, each from its own copy of the given parameters.
using DetectorFactory = std::function<DetectorSet(const FlashParams&)>;

// StableFlashDetector, MotionalFlashDetector and SpecialFlashDetector, created in this order.
DetectorSet make_default_detectors(const FlashParams& params);

// Hands every segment with start < end to the detector of its scene type and collects the
// findings in segment order. A detector that throws loses only that segment's findings.
std::vector<FlashFinding> dispatch_segments(const FrameList& frames,
                                            const std::vector<SceneSegment>& segments,
                                            const DetectorSet& detectors);

// The analysis pipeline: similarity pass, scene segmentation, detectors, post-processing.
class ImageFlashAnalyzer {
public:
    explicit ImageFlashAnalyzer(FlashParams params)
        : ImageFlashAnalyzer(std::move(params), make_default_detectors) {}

    // Runs with the detectors that `factory` builds afresh for every run.
    ImageFlashAnalyzer(FlashParams params, DetectorFactory factory)
        : params_(std::move(params)), make_detectors_(std::move(factory)) {}

    // Writes similarity, prev and next into `frames`; returns sorted, merged findings with
    // times relative to video_start_timestamp.
    std::vector<FlashFinding> run(FrameList& frames) const;

    // The same analysis for frames whose similarities were already measured by a pass that
    // gives the same values (for a video: while it was being decoded). Links the frames and
    // runs everything after the similarity pass with what that pass measured on the way.
    std::vector<FlashFinding> run_measured(FrameList& frames, const PassMeasurements& measured) const;

private:
    std::vector<FlashFinding> analyse(FrameList& frames, const PassMeasurements* measured) const;

    FlashParams params_;
    DetectorFactory make_detectors_;
};

}  // namespace flash
