/*
 * Builds hand-made frame lists for detector tests. column_image fills each column with one level,
 * frame_series fills records from three parallel lists and chains neighbours, and evenly_timed
 * makes evenly spaced timestamps.
 */
#include "frame_series.hpp"

#include <stdexcept>

namespace testing_support {

cv::Mat column_image(const std::vector<int>& column_levels, int rows) {
    cv::Mat image(rows, static_cast<int>(column_levels.size()), CV_8UC1);
    for (int c = 0; c < image.cols; ++c) {
        image.col(c).setTo(cv::Scalar(column_levels[static_cast<std::size_t>(c)]));
    }
    return image;
}

flash::FrameList frame_series(const std::vector<std::filesystem::path>& paths,
                              const std::vector<float>& similarities,
                              const std::vector<int64_t>& timestamps_ms) {
    if (paths.size() != similarities.size() || paths.size() != timestamps_ms.size()) {
        throw std::invalid_argument("frame_series: lists of different lengths");
    }
    // The vector is sized once, before linking, so no reallocation moves the records that the
    // prev/next pointers target.
    flash::FrameList frames(paths.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].path = paths[i].string();
        frames[i].similarity = similarities[i];
        frames[i].timestamp_ms = timestamps_ms[i];
        frames[i].index = static_cast<int32_t>(i);
        // The first record's prev and the last record's next keep their FrameRecord defaults.
        if (i > 0) {
            frames[i].prev = &frames[i - 1];
            frames[i - 1].next = &frames[i];
        }
    }
    return frames;
}

std::vector<int64_t> evenly_timed(std::size_t count, int64_t step_ms) {
    std::vector<int64_t> times(count);
    for (std::size_t i = 0; i < count; ++i) {
        // count 3 and step 40 give 0, 40, 80.
        times[i] = static_cast<int64_t>(i) * step_ms;
    }
    return times;
}

}  // namespace testing_support
