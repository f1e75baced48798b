#include "flash/frame_feed.hpp"

#include "metrics/flash_math.hpp"

namespace flash {

int64_t FileFeed::timestamp_of(int32_t i) const { return frames_.at(static_cast<std::size_t>(i)).timestamp_ms; }

std::optional<FedFrame> FileFeed::fetch(int32_t i, bool with_gray) {
    if (i < 0 || static_cast<std::size_t>(i) >= frames_.size()) {
        return std::nullopt;
    }
    FedFrame fed;
    fed.record = frames_[static_cast<std::size_t>(i)];
    if (with_gray) {
        fed.gray = load_gray_frame(fed.record);
    }
    if (colour_ != nullptr) {
        // A second decode, in colour: the gray picture stays the one the file's own gray
        // decoding gives, which the analysis is built on.
        fed.side_task = [colour = colour_, i, record = fed.record] { colour->observe(i, load_color_frame(record)); };
    }
    return fed;
}

}  // namespace flash
