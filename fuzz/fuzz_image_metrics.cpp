// The image metrics on small images of every depth and channel count: no crash and no
// error beyond the ones the metrics define (OpenCV errors for inputs they reject);
// similarities within 0 to 2, pure-colour ratios within 0 to 1, levels within 0 to 255.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "property violated: " << what << "\n";
    std::abort();
}

constexpr int depths[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F, CV_16F};

cv::Mat make_image(FuzzedDataProvider& in, bool gray_only) {
    const int depth = gray_only ? CV_8U : depths[in.ConsumeIntegralInRange<int>(0, 7)];
    const int channels = gray_only ? 1 : in.ConsumeIntegralInRange<int>(1, 4);
    const int rows = in.ConsumeIntegralInRange<int>(0, 12);
    const int cols = in.ConsumeIntegralInRange<int>(0, 12);
    cv::Mat m(rows, cols, CV_MAKETYPE(depth, channels));
    if (m.empty()) {
        return m;
    }
    const std::size_t bytes = m.total() * m.elemSize();
    std::vector<uint8_t> pixels = in.ConsumeBytes<uint8_t>(bytes);
    pixels.resize(bytes, 0);
    std::copy(pixels.begin(), pixels.end(), m.data);
    return m;
}

void check_pure(const flash::PureColor& p, const char* what) {
    if (!(p.ratio >= 0.0f && p.ratio <= 1.0f)) fail(std::string(what) + " ratio " + std::to_string(p.ratio));
    if (p.level < 0 || p.level > 255) fail(std::string(what) + " level " + std::to_string(p.level));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool gray = in.ConsumeBool();
    const cv::Mat a = make_image(in, gray);
    const cv::Mat b = make_image(in, gray);
    const int tol = in.ConsumeIntegralInRange<int>(-3, 300);

    // Every type other than 8-bit gray is an OpenCV assertion; an empty image is (0, 0).
    try {
        const flash::PureColor p = flash::most_common_color_ratio_gray(a, tol);
        if (!a.empty() && a.type() != CV_8UC1) fail("non-gray image measured");
        check_pure(p, "pure");
    } catch (const cv::Exception& e) {
        if (a.empty() || a.type() == CV_8UC1 || e.code != cv::Error::StsAssert) {
            fail(std::string("unexpected error: ") + e.what());
        }
    }
    try {
        check_pure(flash::dilated_pure_ratio(a), "dilated");
    } catch (const cv::Exception&) {
        // Empty and unsupported images are rejected by the dilation or the ratio.
        if (!a.empty() && a.type() == CV_8UC1) fail("dilation of a gray image failed");
    }
    if (gray) {
        try {
            const float s = flash::template_similarity(a, b, false);
            if (!(s >= 0.0f && s <= 2.0f)) fail("similarity " + std::to_string(s));
            // The old rule differs only where OpenCV reports an exact 1 for a textured
            // template: 1 there, 0 under the old rule.
            const float old = flash::template_similarity(a, b, true);
            if (old != s && !(s == 1.0f && old == 0.0f)) fail("the two exact-match rules differ elsewhere");
        } catch (const cv::Exception&) {
            // matchTemplate rejects an empty image or a template larger than the image.
            if (!a.empty() && !b.empty() && b.rows <= a.rows && b.cols <= a.cols) {
                fail("similarity of fitting gray images failed");
            }
        }
    }
    if (a.size() == b.size() && a.channels() == 1 && b.type() == a.type() &&
        (a.depth() == CV_32F || a.depth() == CV_64F)) {
        try {
            (void)flash::phase_shift(a, b);
        } catch (const cv::Exception&) {
        }
    }

    // The series statistics on the pixel bytes as numbers.
    std::vector<float> values;
    std::vector<double> times;
    for (int i = 0; i < 10 && in.remaining_bytes() > 0; ++i) {
        values.push_back(static_cast<float>(in.ConsumeIntegralInRange<int>(-1000, 1000)) / 7.0f);
        times.push_back(static_cast<double>(in.ConsumeIntegralInRange<int>(-50, 50)));
    }
    const std::vector<float> median = flash::median3_filter(values);
    if (median.size() != values.size()) fail("median changed the length");
    if (!std::isfinite(flash::stddev_of(values)) || flash::stddev_of(values) < 0) fail("stddev");
    if (!std::isfinite(flash::theil_sen_slope(times, values))) fail("slope");
    (void)flash::mean_of(times);
    return 0;
}
