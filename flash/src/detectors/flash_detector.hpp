#pragma once

#include <cstdint>
#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/frame_record.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// The scene a detector examines: frames [start, end) of the run's frames, of one kind,
// with what the similarity pass measured of the run's frames.
struct SceneView {
    const FrameList& frames;
    const PassMeasurements& measured;
    int32_t start = 0;
    int32_t end = 0;  // exclusive
    SceneType kind = SceneType::STABLE;

    const FrameRecord& operator[](int32_t i) const { return frames[static_cast<std::size_t>(i)]; }
    // The range lies within the frames and holds at least `frames_needed` frames.
    bool holds(int64_t frames_needed) const {
        return start >= 0 && static_cast<std::size_t>(end) <= frames.size() &&
               int64_t{end} - int64_t{start} >= frames_needed;
    }
    FlashFinding finding(const FrameRecord& first, const FrameRecord& last, FlashType type) const {
        return make_finding(first, last, type, kind);
    }
};

// A detector examines one scene and returns its findings in the order found. Each holds
// the parameters of its own stage and changes nothing of its own; pictures are read
// through the run's store, which may keep what it decodes.
class FlashDetector {
public:
    virtual ~FlashDetector() = default;
    // Whether the detector examines scenes of segmentation's type `type`.
    virtual bool takes(SceneType type) const = 0;
    virtual std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const = 0;
};

}  // namespace flash
