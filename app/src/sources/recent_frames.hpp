#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

#include <opencv2/core.hpp>

namespace app {

// Decoded frames by number, kept while their pixels fit a budget of bytes: once they do
// not, the frames used longest ago go first. The frame kept last always stays.
class RecentFrames {
public:
    explicit RecentFrames(std::size_t budget_bytes) : budget_(budget_bytes) {}

    // Frame `index` when kept (it then counts as used now), else nullptr.
    const cv::Mat* find(int32_t index);

    // Keeps `frame` as frame `index` (replacing a frame kept under that number) and returns it.
    const cv::Mat& keep(int32_t index, cv::Mat frame);

    std::size_t size() const { return used_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    using Entry = std::pair<int32_t, cv::Mat>;

    void forget(std::list<Entry>::iterator at);

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::list<Entry> used_;  // most recently used first
    std::unordered_map<int32_t, std::list<Entry>::iterator> where_;
};

}  // namespace app
