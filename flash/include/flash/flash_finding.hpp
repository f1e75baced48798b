#pragma once

#include <cstdint>
#include <string>

#include "flash/frame_record.hpp"

namespace flash {

// One detected flash; the eleven members of a result-document finding.
struct FlashFinding {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    int64_t during_time_ms = 0;
    int64_t video_start_time_ms = 0;
    int64_t video_end_time_ms = 0;
    std::string flash_type;
    std::string scene;
    int32_t start_frame = -1;
    int32_t end_frame = -1;
    std::string path_start;
    std::string path_end;
};

// The only way detectors build findings.
FlashFinding make_finding(const FrameRecord& first, const FrameRecord& last,
                          int64_t video_start_timestamp, std::string flash_type,
                          std::string scene);

}  // namespace flash
