#pragma once

#include <cstdint>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/detector_factory.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "flash/lost_segment.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// StableFlashDetector, MotionalFlashDetector, SpecialFlashDetector, FullFrameFlashDetector
// and MovingFlashDetector, in this order, each from the parameters of its own stage.
DetectorSet make_default_detectors(const FlashParams& params);

struct Dispatched {
    std::vector<FlashFinding> findings;  // in segment order
    std::vector<LostSegment> lost;
};

// Hands every segment with start < end to each detector that takes its scene type, in the
// set's order, and collects the findings in segment order (within a segment, in that
// order). A detector that throws loses only its own findings of that segment; the
// segment is reported as lost with the error's text. Detectors read `measured` through
// their SceneView and pictures through `store`.
Dispatched dispatch_segments(const FrameList& frames, const PassMeasurements& measured,
                             const std::vector<SceneSegment>& segments, const DetectorSet& detectors,
                             FrameStore& store);

}  // namespace flash
