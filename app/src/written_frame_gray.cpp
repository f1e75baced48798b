/*
 * Computes in memory the gray image that decoding a written PNG as grayscale gives, using
 * fixed-point weights. It also checks, once per process, that the PNG codec agrees by encoding and
 * decoding a colour sample. gray_of_written_frame uses the computation only for non-empty 8-bit
 * BGR frames and only when that check passed; otherwise it returns an empty image.
 */
#include "app/written_frame_gray.hpp"

#include <cstdint>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace app {

cv::Mat png_fixed_point_gray(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    cv::Mat gray(bgr.rows, bgr.cols, CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y) {
        const uint8_t* in = bgr.ptr<uint8_t>(y);
        uint8_t* out = gray.ptr<uint8_t>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const uint32_t b = in[3 * x];
            const uint32_t g = in[3 * x + 1];
            // OpenCV stores pixels as B, G, R. A pure red 255 gives 9797 * 255 = 2498235, and
            // 2498235 >> 15 = 76.
            const uint32_t r = in[3 * x + 2];
            // The weights add up to 32768, so a neutral colour keeps its level exactly.
            out[x] = static_cast<uint8_t>((9797u * r + 19234u * g + 3737u * b) >> 15);
        }
    }
    return gray;
}

namespace {

// 512 x 512 colours spread over the whole cube (a multiplicative hash of the position),
// plus every neutral level and the pure primaries along the first rows.
cv::Mat colour_sample() {
    cv::Mat sample(512, 512, CV_8UC3);
    for (int y = 0; y < sample.rows; ++y) {
        auto* p = sample.ptr<cv::Vec3b>(y);
        for (int x = 0; x < sample.cols; ++x) {
            // The channels take bytes 1 to 3 of the product, so neighbouring positions get
            // unrelated colours.
            const uint32_t v = (static_cast<uint32_t>(y) * 512u + static_cast<uint32_t>(x)) * 2654435761u;
            p[x] = cv::Vec3b(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 24));
        }
    }
    // Rows 0 to 3 overwrite their first 256 columns with the grey levels and the blue, green and
    // red ramps.
    for (int x = 0; x < 256; ++x) {
        const auto l = static_cast<uint8_t>(x);
        sample.at<cv::Vec3b>(0, x) = cv::Vec3b(l, l, l);
        sample.at<cv::Vec3b>(1, x) = cv::Vec3b(l, 0, 0);
        sample.at<cv::Vec3b>(2, x) = cv::Vec3b(0, l, 0);
        sample.at<cv::Vec3b>(3, x) = cv::Vec3b(0, 0, l);
    }
    return sample;
}

bool check_decoder() {
    try {
        const cv::Mat sample = colour_sample();
        std::vector<uint8_t> png;
        if (!cv::imencode(".png", sample, png)) {
            return false;
        }
        const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_GRAYSCALE);
        if (decoded.size() != sample.size() || decoded.type() != CV_8UC1) {
            return false;
        }
        // A difference of even one level at any pixel makes the check fail.
        return cv::norm(decoded, png_fixed_point_gray(sample), cv::NORM_INF) == 0.0;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool written_frame_gray_is_exact() {
    // A static local is initialised once, even with concurrent callers, so the encode and decode
    // run once per process.
    static const bool exact = check_decoder();
    return exact;
}

cv::Mat gray_of_written_frame(const cv::Mat& frame) {
    if (frame.type() != CV_8UC3 || frame.empty() || !written_frame_gray_is_exact()) {
        return {};
    }
    return png_fixed_point_gray(frame);
}

}  // namespace app
