#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"

namespace testing_support {

// A gray image whose columns hold the given levels (every row alike), so pixel shares
// follow directly from the column list.
cv::Mat column_image(const std::vector<int>& column_levels, int rows);

// Frame records for a detector under test: paths, similarities and timestamps set by
// hand, index = position, prev/next linked as the similarity pass would link them.
// The links point into the returned vector: move it, never copy it.
flash::FrameList frame_series(const std::vector<std::filesystem::path>& paths,
                              const std::vector<float>& similarities,
                              const std::vector<int64_t>& timestamps_ms);

// Timestamps 0, step, 2 * step, ...
std::vector<int64_t> evenly_timed(std::size_t count, int64_t step_ms);

}  // namespace testing_support
