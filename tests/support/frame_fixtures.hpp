#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"
#include "test_support.hpp"

namespace testing_support {

// A gray image made of square blocks side by side, one gray level per block. Its pixel
// statistics are those of `levels` (every level repeated block × block times), so the
// correlation of two such images equals that of their level lists.
cv::Mat block_row(const std::vector<int>& levels, int block = 8);

// Writes every image as "f<i>.png" into `dir` (an empty image writes no file, giving an
// unreadable frame) and returns records numbered by position, 40 ms apart from
// `first_ms`, with similarity 0 and no links, as a frame source builds them.
flash::FrameList write_frames(const fs::path& dir, const std::vector<cv::Mat>& images,
                              int64_t first_ms = 1000);
inline flash::FrameList write_frames(const TempDir& dir, const std::vector<cv::Mat>& images,
                                     int64_t first_ms = 1000) {
    return write_frames(dir.path(), images, first_ms);
}

}  // namespace testing_support
