/*
 * Caches frames in least-recently-used order. A list ordered by use holds the frames, a map from
 * index to list iterator finds them, and bytes_ is the summed pixel size that keep trims against
 * the budget.
 */
#include "sources/recent_frames.hpp"

#include <iterator>

namespace app {

namespace {

std::size_t pixel_bytes(const cv::Mat& m) { return m.total() * m.elemSize(); }

}  // namespace

const cv::Mat* RecentFrames::find(int32_t index) {
    const auto found = where_.find(index);
    if (found == where_.end()) {
        return nullptr;
    }
    used_.splice(used_.begin(), used_, found->second);
    return &used_.front().second;
}

const cv::Mat& RecentFrames::keep(int32_t index, cv::Mat frame) {
    const auto found = where_.find(index);
    if (found != where_.end()) {
        forget(found->second);
    }
    bytes_ += pixel_bytes(frame);
    used_.emplace_front(index, std::move(frame));
    where_[index] = used_.begin();
    // The size check spares the frame just added, even when it alone exceeds the budget.
    while (bytes_ > budget_ && used_.size() > 1) {
        forget(std::prev(used_.end()));
    }
    return used_.front().second;
}

void RecentFrames::forget(std::list<Entry>::iterator at) {
    bytes_ -= pixel_bytes(at->second);
    where_.erase(at->first);
    used_.erase(at);
}

}  // namespace app
