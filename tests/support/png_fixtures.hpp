#pragma once

#include <filesystem>

namespace testing_support {

// Writes a small, well-formed PNG whose header claims 70000 x 70000 gray pixels, more
// than OpenCV's decoder accepts: cv::imread raises a cv::Exception on it (instead of
// returning an empty image), which makes a real decode error reproducible.
void write_oversized_png(const std::filesystem::path& path);

}  // namespace testing_support
