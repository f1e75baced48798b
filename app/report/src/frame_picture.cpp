/*
 * Turns a decoded frame into a JPEG data URI small enough to embed in the page. as_bgr8 first
 * brings the frame to 8-bit, 3-channel BGR, encode_picture then scales it down to fit the box and
 * JPEG-encodes it, and base64 wraps the bytes for the URI; any step that fails gives nothing
 * instead of a picture.
 */
#include "frame_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <openssl/evp.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace report {

namespace {

// An 8-bit BGR view of the frame, or an empty image.
cv::Mat as_bgr8(const cv::Mat& frame) {
    cv::Mat img = frame;
    // 16-bit samples are divided by 256, so 0..65535 lands on 0..255; floating-point or any other
    // depth gives an empty image.
    if (img.depth() == CV_16U) {
        img.convertTo(img, CV_8U, 1.0 / 256.0);
    } else if (img.depth() != CV_8U) {
        return {};
    }
    switch (img.channels()) {
        case 3: return img;
        case 1: cv::cvtColor(img, img, cv::COLOR_GRAY2BGR); return img;
        case 4: cv::cvtColor(img, img, cv::COLOR_BGRA2BGR); return img;
        default: return {};
    }
}

std::string base64(const std::vector<uint8_t>& bytes) {
    // Room for 4 characters per started group of 3 bytes, plus one for the NUL that
    // EVP_EncodeBlock writes after them. For example, 5 bytes reserve 9 characters, and the
    // returned length 8 trims the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::optional<Picture> encode_picture(const cv::Mat& frame, int max_width, int max_height, int jpeg_quality) {
    if (frame.empty() || frame.dims != 2) {
        return std::nullopt;
    }
    cv::Mat img = as_bgr8(frame);
    if (img.empty()) {
        return std::nullopt;
    }
    // The smaller of the two box ratios decides, capped at 1 so a small frame is never enlarged: a
    // 1920 × 1080 frame in a 320 × 400 box gives min(1, 0.1667, 0.370) = 0.1667, hence 320 × 180.
    const double scale = std::min({1.0, static_cast<double>(max_width) / img.cols,
                                   static_cast<double>(max_height) / img.rows});
    if (scale < 1.0) {
        const int w = std::max(1, static_cast<int>(std::lround(img.cols * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(img.rows * scale)));
        // Clamping to the box keeps rounding from pushing a side one pixel past the limit.
        cv::resize(img, img, cv::Size(std::min(w, max_width), std::min(h, max_height)), 0, 0, cv::INTER_AREA);
    }
    std::vector<uint8_t> jpeg;
    if (!cv::imencode(".jpg", img, jpeg, {cv::IMWRITE_JPEG_QUALITY, jpeg_quality})) {
        return std::nullopt;
    }
    return Picture{"data:image/jpeg;base64," + base64(jpeg), img.cols, img.rows};
}

}  // namespace report
