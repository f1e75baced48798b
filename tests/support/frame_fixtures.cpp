/*
 * Builds test images and frame records: block_row lays out one uniform block per level from left
 * to right, and write_frames saves images as PNGs and returns matching records.
 */
#include "frame_fixtures.hpp"

namespace testing_support {

cv::Mat block_row(const std::vector<int>& levels, int block) {
    // Block rows by block × count columns; with the default 8 and four levels, 8 x 32.
    cv::Mat m(block, block * static_cast<int>(levels.size()), CV_8UC1);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        m.colRange(block * static_cast<int>(i), block * static_cast<int>(i + 1))
            .setTo(cv::Scalar(levels[i]));
    }
    return m;
}

flash::FrameList write_frames(const fs::path& dir, const std::vector<cv::Mat>& images,
                              int64_t first_ms) {
    flash::FrameList frames;
    for (std::size_t i = 0; i < images.size(); ++i) {
        flash::FrameRecord f;
        f.path = (dir / ("f" + std::to_string(i) + ".png")).string();
        // The path is set even for an empty image, so that record names a file that does not
        // exist.
        if (!images[i].empty()) {
            write_image(f.path, images[i]);
        }
        f.index = static_cast<int32_t>(i);
        f.timestamp_ms = first_ms + 40 * static_cast<int64_t>(i);
        frames.push_back(f);
    }
    return frames;
}

}  // namespace testing_support
