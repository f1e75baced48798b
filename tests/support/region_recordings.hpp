#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "flash/frame_record.hpp"

// Still-screen recordings in which one small region flashes, for the region mode of the
// stable detector. Each recording is a directory of 180 x 320 gray PNG frames named by
// their timestamps (1000.png, 1100.png, …: 100 ms apart, so the scene parser never ends
// the still scene and ten frames reach 900 ms back). The background is the ramp of
// ramp_gray with a strip of faint per-frame noise (at most 2 levels) along the bottom, so
// that unchanged neighbours correlate just below exactly 1 (stored similarity 1.000)
// without any changed rectangle.
namespace testing_support {

struct RegionRecording {
    std::vector<std::filesystem::path> files;  // in frame order
    std::string flash_type;                    // the finding the hand derivation expects
    int32_t start_frame = 0;
    int32_t end_frame = 0;
};

// Parameters under which region mode reports these recordings: rectangles up to a fifth
// of the picture are followed, frames down to similarity 0.7 are examined.
constexpr double region_max_rect_area_ratio = 0.2;
constexpr double region_stable_ratio = 0.7;
constexpr int64_t region_first_timestamp = 1000;
constexpr int64_t region_frame_step_ms = 100;

RegionRecording write_blink_recording(const std::filesystem::path& dir);
RegionRecording write_level_fade_recording(const std::filesystem::path& dir);
RegionRecording write_content_flash_recording(const std::filesystem::path& dir);

// Frame records for the files (timestamps from the names), without similarities.
flash::FrameList region_frames(const RegionRecording& recording);

}  // namespace testing_support
