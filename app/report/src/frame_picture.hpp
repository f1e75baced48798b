#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace report {

// A frame picture embedded in the page.
struct Picture {
    std::string data_uri;  // "data:image/jpeg;base64,..."
    int width = 0;         // size of the embedded picture
    int height = 0;
};

// The frame scaled down (never up) to fit `max_width` x `max_height`, as a JPEG data URI.
// Gray and BGRA frames are accepted besides BGR; nothing for an empty or unusable image.
std::optional<Picture> encode_picture(const cv::Mat& frame, int max_width, int max_height, int jpeg_quality);

}  // namespace report
