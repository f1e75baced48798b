#include "metrics/exact_correlation.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace flash {

namespace {

__extension__ typedef unsigned __int128 Wide;
__extension__ typedef __int128 SignedWide;

// cv::matchTemplate's distance from the exact correlation, in units of the spread ratio
// s = (rms_a · rms_b) / (σ_a · σ_b); see estimate_correlation.
constexpr double kMatchErrorFactor = 1.0 / (1 << 18);
// Beyond this ratio the frames are all but flat: the interval would hold many stored
// values anyway, and OpenCV's special cases for flat pictures start to matter.
constexpr double kMaxSpreadRatio = 64.0;
// Rounding of the double arithmetic below, far under anything the pass can see.
constexpr double kArithmeticError = 1.0 / (1ull << 40);

#if defined(__SSE2__)
// The sum of the two 64-bit lanes.
uint64_t lanes64(__m128i v) {
    alignas(16) uint64_t out[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
    return out[0] + out[1];
}

// 32-bit lanes widened and added into the 64-bit lanes of `total`.
__m128i widen_add(__m128i total, __m128i lanes32) {
    const __m128i zero = _mm_setzero_si128();
    total = _mm_add_epi64(total, _mm_unpacklo_epi32(lanes32, zero));
    return _mm_add_epi64(total, _mm_unpackhi_epi32(lanes32, zero));
}
#endif

// Σx and Σx² of one row. The 32-bit lanes take at most 2 · 2 · 255² per block of 16
// pixels, so a row of up to 264,000 pixels cannot overflow them.
void add_row_moments(const uint8_t* p, int n, uint64_t& sum, uint64_t& squares) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    __m128i squares32 = zero;
    for (; x + 16 <= n; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        const __m128i lo = _mm_unpacklo_epi8(v, zero);
        const __m128i hi = _mm_unpackhi_epi8(v, zero);
        squares32 = _mm_add_epi32(squares32, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    sum += lanes64(sums);
    squares += lanes64(widen_add(zero, squares32));
#endif
    for (; x < n; ++x) {
        const uint64_t v = p[x];
        sum += v;
        squares += v * v;
    }
}

// Σab of one row, with the same lane limit as add_row_moments.
uint64_t row_cross(const uint8_t* a, const uint8_t* b, int n) {
    uint64_t total = 0;
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i products = zero;
    for (; x + 16 <= n; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
        products = _mm_add_epi32(products, _mm_add_epi32(lo, hi));
    }
    total = lanes64(widen_add(zero, products));
#endif
    for (; x < n; ++x) {
        total += static_cast<uint64_t>(a[x]) * b[x];
    }
    return total;
}

// Rows longer than the 32-bit lanes allow are taken in parts.
constexpr int kMaxRun = 262144;

}  // namespace

PixelMoments pixel_moments(const cv::Mat& gray) {
    PixelMoments m;
    if (gray.empty()) {
        return m;
    }
    CV_Assert(gray.type() == CV_8UC1);
    for (int r = 0; r < gray.rows; ++r) {
        const uint8_t* row = gray.ptr<uint8_t>(r);
        for (int begin = 0; begin < gray.cols; begin += kMaxRun) {
            add_row_moments(row + begin, std::min(kMaxRun, gray.cols - begin), m.sum, m.squares);
        }
    }
    m.count = static_cast<uint64_t>(gray.rows) * static_cast<uint64_t>(gray.cols);
    return m;
}

bool is_flat(const PixelMoments& m) {
    return m.count > 0 && static_cast<Wide>(m.count) * m.squares == static_cast<Wide>(m.sum) * m.sum;
}

uint64_t cross_sum(const cv::Mat& a, const cv::Mat& b) {
    CV_Assert(a.type() == CV_8UC1 && b.type() == CV_8UC1 && a.size == b.size);
    uint64_t total = 0;
    for (int r = 0; r < a.rows; ++r) {
        const uint8_t* ra = a.ptr<uint8_t>(r);
        const uint8_t* rb = b.ptr<uint8_t>(r);
        for (int begin = 0; begin < a.cols; begin += kMaxRun) {
            total += row_cross(ra + begin, rb + begin, std::min(kMaxRun, a.cols - begin));
        }
    }
    return total;
}

std::optional<CorrelationEstimate> estimate_correlation(const PixelMoments& a, const PixelMoments& b,
                                                        uint64_t cross) {
    if (a.count == 0 || a.count != b.count) {
        return std::nullopt;
    }
    const Wide n = a.count;
    // N² times the variances and the covariance, exact.
    const Wide scaled_a2 = n * a.squares;
    const Wide scaled_b2 = n * b.squares;
    const Wide spread_a = scaled_a2 - static_cast<Wide>(a.sum) * a.sum;
    const Wide spread_b = scaled_b2 - static_cast<Wide>(b.sum) * b.sum;
    if (spread_a == 0 || spread_b == 0) {
        return std::nullopt;
    }
    const SignedWide covariance = static_cast<SignedWide>(n * cross) -
                                  static_cast<SignedWide>(static_cast<Wide>(a.sum) * b.sum);

    // How far OpenCV's value m lies from x. It computes m = (C - Σa·Σb/N) / (N·σa·σb)
    // with C = Σab from a single-precision DFT of the whole frames and everything else in
    // double. The DFT's rounding error on a correlation grows with the norms of the two
    // signals: |C - Σab| ≤ c·u·|a|·|b| = c·u·N·rms_a·rms_b, u = 2^-24, c a small factor
    // that depends only weakly on the transform's size. Divided by N·σa·σb this gives
    // |m - x| ≤ c·u·s with s = (rms_a·rms_b) / (σa·σb) ≥ 1: the error is large only for
    // frames of little contrast against their level. The double-precision parts add about
    // 2^-50·s, and storing m as a float at most u·|m| ≤ u·s. Measured over thousands of
    // real and synthetic pairs from 32 x 32 to 2160 x 3840, |m - x| / s stays below
    // 3.5e-7 (c ≈ 6); the factor 2^-18 (c = 64) leaves more than ten times that, and the
    // tests measure the ratio again on every pair they hold.
    const double ratio_a = std::sqrt(static_cast<double>(scaled_a2) / static_cast<double>(spread_a));
    const double ratio_b = std::sqrt(static_cast<double>(scaled_b2) / static_cast<double>(spread_b));
    const double spread_ratio = ratio_a * ratio_b;
    if (!(spread_ratio <= kMaxSpreadRatio)) {
        return std::nullopt;
    }
    CorrelationEstimate e;
    e.value = static_cast<double>(covariance) /
              (std::sqrt(static_cast<double>(spread_a)) * std::sqrt(static_cast<double>(spread_b)));
    e.bound = kMatchErrorFactor * spread_ratio + kArithmeticError;
    return e;
}

}  // namespace flash
