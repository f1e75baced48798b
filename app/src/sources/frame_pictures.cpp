/*
 * Gives the grayscale and color pictures that a PNG round trip would produce. Where the direct
 * conversion or the frame itself matches, it is used; otherwise the frame is encoded to PNG in
 * memory and decoded with the matching read mode.
 */
#include "sources/frame_pictures.hpp"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "sources/written_frame_gray.hpp"

namespace app {

namespace {

// The encoder's default parameters, as the frame's image writer uses them.
cv::Mat through_png(const cv::Mat& frame, int read_mode) {
    std::vector<uint8_t> png;
    if (!cv::imencode(".png", frame, png)) {
        throw std::runtime_error("cannot encode a video frame as PNG");
    }
    return cv::imdecode(png, read_mode);
}

}  // namespace

cv::Mat written_gray(const cv::Mat& frame) {
    cv::Mat gray = gray_of_written_frame(frame);
    return gray.empty() ? through_png(frame, cv::IMREAD_GRAYSCALE) : gray;
}

cv::Mat written_color(const cv::Mat& frame) {
    return frame.type() == CV_8UC3 ? frame : through_png(frame, cv::IMREAD_COLOR);
}

}  // namespace app
