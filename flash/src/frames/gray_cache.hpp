#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace flash {

// Decoded gray frames of one run, addressed by FrameRecord::index.
class GrayCache {
public:
    explicit GrayCache(std::size_t frame_count) : entries_(frame_count) {}

    std::size_t size() const { return entries_.size(); }
    cv::Mat& entry(std::size_t index) { return entries_[index]; }
    const cv::Mat& entry(std::size_t index) const { return entries_[index]; }

    // The calling thread's current cache, or nullptr.
    static GrayCache* current();

private:
    std::vector<cv::Mat> entries_;
};

// Makes a cache (or none) current on this thread and restores the previous one when the
// scope ends, on return and on unwinding alike.
class GrayCacheScope {
public:
    explicit GrayCacheScope(GrayCache* cache);
    ~GrayCacheScope();
    GrayCacheScope(const GrayCacheScope&) = delete;
    GrayCacheScope& operator=(const GrayCacheScope&) = delete;

private:
    GrayCache* previous_;
};

}  // namespace flash
