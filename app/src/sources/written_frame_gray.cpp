#include "sources/written_frame_gray.hpp"

#include <cstdint>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgcodecs.hpp>

namespace app {

namespace {

// The weights add up to 32768, so a neutral colour keeps its level exactly.
constexpr uint32_t kWeightR = 9797;
constexpr uint32_t kWeightG = 19234;
constexpr uint32_t kWeightB = 3737;

uint8_t fixed_point_gray(uint32_t b, uint32_t g, uint32_t r) {
    return static_cast<uint8_t>((kWeightR * r + kWeightG * g + kWeightB * b) >> 15);
}

// The same integer formula on whole vectors; returns the number of pixels converted.
int convert_row_vectorised(const uint8_t* in, uint8_t* out, int width) {
    int x = 0;
#if CV_SIMD
    const int lanes = cv::v_uint8::nlanes;
    // 16-bit weight pairs for one multiply-add per pair of channels; all are below 2^15.
    const cv::v_int16 w_rg = cv::v_reinterpret_as_s16(
        cv::vx_setall_u32(kWeightR | (kWeightG << 16)));
    const cv::v_int16 w_b = cv::v_reinterpret_as_s16(cv::vx_setall_u32(kWeightB));
    const cv::v_int16 zero = cv::vx_setzero_s16();
    // Four 32-bit sums of one quarter of the pixels.
    auto quarter = [&](const cv::v_int16& r, const cv::v_int16& g, const cv::v_int16& b, bool high) {
        cv::v_int16 rg_lo;
        cv::v_int16 rg_hi;
        cv::v_int16 b_lo;
        cv::v_int16 b_hi;
        cv::v_zip(r, g, rg_lo, rg_hi);
        cv::v_zip(b, zero, b_lo, b_hi);
        const cv::v_int32 sum = high ? cv::v_dotprod(rg_hi, w_rg) + cv::v_dotprod(b_hi, w_b)
                                     : cv::v_dotprod(rg_lo, w_rg) + cv::v_dotprod(b_lo, w_b);
        return cv::v_shr<15>(sum);
    };
    for (; x + lanes <= width; x += lanes) {
        cv::v_uint8 b8;
        cv::v_uint8 g8;
        cv::v_uint8 r8;
        cv::v_load_deinterleave(in + 3 * x, b8, g8, r8);
        cv::v_uint16 b16[2];
        cv::v_uint16 g16[2];
        cv::v_uint16 r16[2];
        cv::v_expand(b8, b16[0], b16[1]);
        cv::v_expand(g8, g16[0], g16[1]);
        cv::v_expand(r8, r16[0], r16[1]);
        cv::v_int16 gray16[2];
        for (int h = 0; h < 2; ++h) {
            const cv::v_int16 r = cv::v_reinterpret_as_s16(r16[h]);
            const cv::v_int16 g = cv::v_reinterpret_as_s16(g16[h]);
            const cv::v_int16 b = cv::v_reinterpret_as_s16(b16[h]);
            // Every sum is below 2^23, so the levels fit and the packs never saturate.
            gray16[h] = cv::v_pack(quarter(r, g, b, false), quarter(r, g, b, true));
        }
        cv::v_store(out + x, cv::v_pack_u(gray16[0], gray16[1]));
    }
#else
    (void)in;
    (void)out;
    (void)width;
#endif
    return x;
}

}  // namespace

cv::Mat png_fixed_point_gray(const cv::Mat& bgr) {
    CV_Assert(bgr.type() == CV_8UC3);
    cv::Mat gray(bgr.rows, bgr.cols, CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y) {
        const uint8_t* in = bgr.ptr<uint8_t>(y);
        uint8_t* out = gray.ptr<uint8_t>(y);
        for (int x = convert_row_vectorised(in, out, bgr.cols); x < bgr.cols; ++x) {
            out[x] = fixed_point_gray(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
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
            const uint32_t v = (static_cast<uint32_t>(y) * 512u + static_cast<uint32_t>(x)) * 2654435761u;
            p[x] = cv::Vec3b(static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 24));
        }
    }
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
        return cv::norm(decoded, png_fixed_point_gray(sample), cv::NORM_INF) == 0.0;
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool written_frame_gray_is_exact() {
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
