#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// A detector examines one scene segment [start, end) of the whole frame vector and
// returns its findings in the order found. Each detector holds its own FlashParams copy.
class FlashDetector {
public:
    virtual ~FlashDetector() = default;
    virtual std::vector<FlashFinding> detect(const FrameList& frames, int32_t start, int32_t end,
                                             const std::string& scene) const = 0;
};

}  // namespace flash
