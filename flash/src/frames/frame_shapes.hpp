#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"

namespace flash {

// Sizes of a run's gray frames by FrameRecord::index, as the similarity pass decoded them
// (0 x 0 for a frame that could not be decoded). Later stages use them to rule out work
// whose outcome the sizes alone decide, without decoding the frames again.
class FrameShapes {
public:
    FrameShapes() = default;
    explicit FrameShapes(std::size_t frame_count) : sizes_(frame_count, unknown()) {}

    std::size_t size() const { return sizes_.size(); }
    void record(std::size_t index, cv::Size size) { sizes_[index] = size; }

    // The recorded size of `frame`, or nothing when it was not recorded.
    std::optional<cv::Size> of(const FrameRecord& frame) const;

    // The calling thread's current table, or nullptr.
    static const FrameShapes* current();

private:
    static cv::Size unknown() { return {-1, -1}; }
    std::vector<cv::Size> sizes_;
};

// Makes a table (or none) current on this thread until the scope ends.
class FrameShapesScope {
public:
    explicit FrameShapesScope(const FrameShapes* shapes);
    ~FrameShapesScope();
    FrameShapesScope(const FrameShapesScope&) = delete;
    FrameShapesScope& operator=(const FrameShapesScope&) = delete;

private:
    const FrameShapes* previous_;
};

}  // namespace flash
