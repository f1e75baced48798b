/*
 * Reduces a gray frame to a 12 × 24 grid of cell means and spreads, then compares such grids.
 * summarize_frame sums each cell exactly in integers with add_segment, one band of grid rows at a
 * time, over pixel ranges from cell_range; departed_share, uniform_share and content_share read
 * only the resulting FrameSummary. The comparisons of two summaries first require comparable, and
 * each result is a share of the 288 cells.
 */
#include "metrics/frame_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace flash {

namespace {

struct CellSums {
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t squares = 0;
};

// Sum and sum of squares of a row segment. 32-bit partial sums keep the loop vectorised;
// a chunk of 16384 pixels cannot overflow them (16384 × 255² < 2³²).
void add_segment(const uint8_t* p, int n, CellSums& cell) {
    // Example: a chunk of 16,384 pixels at 255 gives squares of 16,384 × 65,025 = 1,065,369,600,
    // below 2³² = 4,294,967,296.
    constexpr int kChunk = 16384;
    for (int begin = 0; begin < n; begin += kChunk) {
        const int stop = std::min(n, begin + kChunk);
        uint32_t sum = 0;
        uint32_t squares = 0;
        for (int x = begin; x < stop; ++x) {
            const uint32_t v = p[x];
            sum += v;
            squares += v * v;
        }
        cell.sum += sum;
        cell.squares += squares;
    }
    cell.count += static_cast<uint64_t>(n);
}

// Pixel range [first, last) of grid cell `i` of `cells` along an axis of `length` pixels;
// never empty, so a frame smaller than the grid repeats pixels.
void cell_range(int i, int cells, int length, int& first, int& last) {
    // int64 products keep i × length from overflowing. Example: 5 columns over 12 cells give cell
    // 0 the range 0 … 0, widened to [0, 1), and cell 11 the range [4, 5).
    first = static_cast<int>(static_cast<int64_t>(i) * length / cells);
    last = static_cast<int>(static_cast<int64_t>(i + 1) * length / cells);
    if (first >= length) {
        first = length - 1;
    }
    last = std::max(last, first + 1);
}

}  // namespace

FrameSummary summarize_frame(const cv::Mat& gray) {
    FrameSummary s;
    if (gray.empty()) {
        return s;
    }
    CV_Assert(gray.type() == CV_8UC1);
    s.present = true;
    s.width = gray.cols;
    s.height = gray.rows;

    int column_first[FrameSummary::kColumns];
    int column_last[FrameSummary::kColumns];
    for (int c = 0; c < FrameSummary::kColumns; ++c) {
        cell_range(c, FrameSummary::kColumns, gray.cols, column_first[c], column_last[c]);
    }
    for (int r = 0; r < FrameSummary::kRows; ++r) {
        int row_first = 0;
        int row_last = 0;
        cell_range(r, FrameSummary::kRows, gray.rows, row_first, row_last);
        // Fresh sums for each band, so a cell's totals cover its own rows and columns only.
        CellSums cells[FrameSummary::kColumns];
        for (int y = row_first; y < row_last; ++y) {
            const uint8_t* line = gray.ptr<uint8_t>(y);
            for (int c = 0; c < FrameSummary::kColumns; ++c) {
                add_segment(line + column_first[c], column_last[c] - column_first[c], cells[c]);
            }
        }
        for (int c = 0; c < FrameSummary::kColumns; ++c) {
            const CellSums& cell = cells[c];
            const auto index = static_cast<size_t>(r * FrameSummary::kColumns + c);
            // Rounds half up in integers: sum 5 over count 2 gives (10 + 2) / 4 = 3, the mean 2.5
            // rounded up; count is never zero because no range is empty.
            s.mean[index] = static_cast<uint8_t>((2 * cell.sum + cell.count) / (2 * cell.count));
            // Sums stay below 2^53, so they convert exactly; the rest is IEEE arithmetic
            // with one correctly rounded square root.
            const double n = static_cast<double>(cell.count);
            const double mean = static_cast<double>(cell.sum) / n;
            // Clamping at 0 keeps a rounding error in squares / n − mean² from producing a
            // negative variance and a NaN root for a flat cell.
            const double variance = std::max(0.0, static_cast<double>(cell.squares) / n - mean * mean);
            // Example: variance 6.25 has root 2.5, stored as 2.
            s.spread[index] = static_cast<uint8_t>(std::min(255.0, std::floor(std::sqrt(variance))));
        }
    }
    return s;
}

bool comparable(const FrameSummary& a, const FrameSummary& b) {
    return a.present && b.present && a.width == b.width && a.height == b.height;
}

double departed_share(const FrameSummary& a, const FrameSummary& b, double departure) {
    if (!comparable(a, b)) {
        return 0.0;
    }
    int departed = 0;
    for (int i = 0; i < FrameSummary::kCells; ++i) {
        // departure is a double, so a value such as 10.5 needs a step of 11 levels.
        const int step = std::abs(int{a.mean[static_cast<size_t>(i)]} - int{b.mean[static_cast<size_t>(i)]});
        if (step >= departure) {
            ++departed;
        }
    }
    return static_cast<double>(departed) / FrameSummary::kCells;
}

double uniform_share(const FrameSummary& s, int32_t tolerance) {
    if (!s.present) {
        return 0.0;
    }
    // At a tolerance of 255 every cell counts as flat and the window spans all levels, so the
    // share is 1.
    const int tol = std::clamp(tolerance, 0, 255);
    // Flat cells per mean level, then the best window of 2 × tol + 1 levels.
    int at_level[256] = {};
    for (int i = 0; i < FrameSummary::kCells; ++i) {
        if (s.spread[static_cast<size_t>(i)] <= tol) {
            ++at_level[s.mean[static_cast<size_t>(i)]];
        }
    }
    int best = 0;
    // Example: at tol 1, flat cells at levels 10, 11 and 12 all fall in the window around level
    // 11, which then gives the best count.
    for (int level = 0; level < 256; ++level) {
        int within = 0;
        for (int v = std::max(0, level - tol); v <= std::min(255, level + tol); ++v) {
            within += at_level[v];
        }
        best = std::max(best, within);
    }
    return static_cast<double>(best) / FrameSummary::kCells;
}

double content_share(const FrameSummary& frame, const FrameSummary& blank, int32_t tolerance) {
    if (!comparable(frame, blank)) {
        return 0.0;
    }
    int shown = 0;
    for (size_t i = 0; i < FrameSummary::kCells; ++i) {
        const int mean_step = std::abs(int{frame.mean[i]} - int{blank.mean[i]});
        const int spread_step = std::abs(int{frame.spread[i]} - int{blank.spread[i]});
        // Either measure suffices: against a blank cell of mean 0 and spread 0, a cell of mean 0
        // and spread 40 counts at tolerance 10.
        if (mean_step > tolerance || spread_step > tolerance) {
            ++shown;
        }
    }
    return static_cast<double>(shown) / FrameSummary::kCells;
}

}  // namespace flash
