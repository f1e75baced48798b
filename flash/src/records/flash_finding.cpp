#include "flash/flash_finding.hpp"

#include <utility>

namespace flash {

namespace {
const std::string& reported_name(const FrameRecord& frame) {
    return frame.display_path.empty() ? frame.path : frame.display_path;
}
}  // namespace

FlashFinding make_finding(const FrameRecord& first, const FrameRecord& last,
                          int64_t video_start_timestamp, std::string flash_type,
                          std::string scene) {
    FlashFinding f;
    f.start_time_ms = first.timestamp_ms;
    f.end_time_ms = last.timestamp_ms;
    f.during_time_ms = f.end_time_ms - f.start_time_ms;
    f.video_start_time_ms = first.timestamp_ms - video_start_timestamp;
    f.video_end_time_ms = last.timestamp_ms - video_start_timestamp;
    f.flash_type = std::move(flash_type);
    f.scene = std::move(scene);
    f.start_frame = first.index;
    f.end_frame = last.index;
    f.path_start = reported_name(first);
    f.path_end = reported_name(last);
    return f;
}

}  // namespace flash
