/*
 * Wraps cv::imwrite so that both an OpenCV exception and a false return become std::runtime_error
 * naming the file, the former keeping the library's message.
 */
#include "sources/frame_image_writer.hpp"

#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

namespace app {

void write_frame_image(const cv::Mat& frame, const std::filesystem::path& file) {
    bool written = false;
    try {
        written = cv::imwrite(file.string(), frame);
    } catch (const cv::Exception& e) {
        throw std::runtime_error("cannot write frame image " + file.string() + ": " + e.what());
    }
    if (!written) {
        throw std::runtime_error("cannot write frame image " + file.string());
    }
}

}  // namespace app
