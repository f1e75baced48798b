/*
 * Cuts frames into a grid of cells sized from the visual field's share of the frame, and measures
 * each cell's mean linear colour. cell_layout picks a cell count per axis so that about
 * kCellsPerField cells span the field, with edges on even pixels. field_cells expresses the field
 * in whole cells of that layout. measure_light sums the linearised channels of each cell from
 * integers and derives its luminance, red measure and saturated-red flag.
 */
#include "photosensitivity/light_grid.hpp"

#include <algorithm>
#include <cmath>

#include "photosensitivity/srgb_table.hpp"

namespace flash {

namespace {

// Weights of the relative luminance, in ten-thousandths.
constexpr int64_t kWeightR = 2126;
constexpr int64_t kWeightG = 7152;
constexpr int64_t kWeightB = 722;
constexpr int64_t kWeightTotal = 10000;
// The guideline's scale of the red measure.
constexpr int64_t kRedScale = 320;

// NaN, infinity and any share from 1 up become 1, so the field is never taken as larger than the
// frame.
double capped_share(double share) { return std::isfinite(share) && share < 1.0 ? share : 1.0; }

// Cell count along an axis of `length` pixels for a field of `share` of it.
int32_t cells_along(int32_t length, double share) {
    // For example, a share of 0.25 wants 16 / 0.25 = 64 cells, but a 100-pixel axis allows at most
    // 50. A share of 0 gives infinity, which the clamp turns into that largest count.
    const double wanted = std::round(kCellsPerField / capped_share(share));
    const int32_t most = std::max(1, length / 2);
    return static_cast<int32_t>(std::clamp(wanted, 1.0, static_cast<double>(most)));
}

// Edges of `cells` cells along `length` pixels, each rounded to the nearest even pixel.
std::vector<int32_t> even_edges(int32_t length, int32_t cells) {
    std::vector<int32_t> edges(static_cast<std::size_t>(cells) + 1);
    for (int32_t k = 0; k <= cells; ++k) {
        // This is floor(x / 2 + 1/2) × 2 for x = k × length / cells. For length 100 and 3 cells, k
        // = 1 gives (100 + 3) / 6 = 17, so the edge is 34. With k = cells the result is length, or
        // length + 1 when length is odd, which the min brings back to length.
        const int64_t nearest_even = 2 * ((static_cast<int64_t>(k) * length + cells) / (2 * cells));
        edges[static_cast<std::size_t>(k)] = static_cast<int32_t>(std::min<int64_t>(length, nearest_even));
    }
    return edges;
}

// One per cell column, reset for each row of cells; 64 bits hold the sum over every pixel row of a
// cell.
struct ChannelSums {
    uint64_t b = 0;
    uint64_t g = 0;
    uint64_t r = 0;
};

// A row segment of at most 65536 pixels: 32-bit sums cannot overflow.
void add_segment(const uint8_t* bgr, int32_t n, const uint16_t* table, ChannelSums& sums) {
    // The table values fit 16 bits, and 65536 × 65535 is below 2^32. The pixel bytes come in the
    // order blue, green, red.
    uint32_t b = 0;
    uint32_t g = 0;
    uint32_t r = 0;
    for (int32_t x = 0; x < n; ++x) {
        b += table[bgr[3 * x]];
        g += table[bgr[3 * x + 1]];
        r += table[bgr[3 * x + 2]];
    }
    sums.b += b;
    sums.g += g;
    sums.r += r;
}

}  // namespace

// Cells count row by row. For example, cell 7 with 3 columns is column 1 of row 2.
PixelRect CellLayout::cell_rect(int32_t cell) const {
    const auto c = static_cast<std::size_t>(cell % columns());
    const auto r = static_cast<std::size_t>(cell / columns());
    return {x_edges[c], y_edges[r], x_edges[c + 1] - x_edges[c], y_edges[r + 1] - y_edges[r]};
}

// The layout depends only on the size and the shares, so frames of one size get layouts that
// compare equal, which the tracker relies on.
CellLayout cell_layout(cv::Size size, double field_width, double field_height) {
    CellLayout layout;
    layout.frame_width = size.width;
    layout.frame_height = size.height;
    layout.x_edges = even_edges(size.width, cells_along(size.width, field_width));
    layout.y_edges = even_edges(size.height, cells_along(size.height, field_height));
    return layout;
}

// For example, on a 100-pixel axis with a share of 0.25, the layout has 50 cells, and 12.5 rounds
// to a field of 13 cells.
FieldCells field_cells(const CellLayout& layout, double field_width, double field_height) {
    const auto across = [](int32_t cells, double share) {
        const double wanted = std::round(capped_share(share) * cells);
        return static_cast<int32_t>(std::clamp(wanted, 1.0, static_cast<double>(cells)));
    };
    return {across(layout.columns(), field_width), across(layout.rows(), field_height)};
}

LightGrid measure_light(const cv::Mat& bgr, const CellLayout& layout, const std::array<uint16_t, 256>& table) {
    // A frame of another type or size throws an OpenCV exception here instead of being measured.
    CV_Assert(bgr.type() == CV_8UC3 && bgr.cols == layout.frame_width && bgr.rows == layout.frame_height);
    const int32_t columns = layout.columns();
    const auto cells = static_cast<std::size_t>(layout.cells());
    LightGrid grid;
    grid.luminance.resize(cells);
    grid.red.resize(cells);
    grid.saturated_red.resize(cells);
    std::vector<ChannelSums> sums(static_cast<std::size_t>(columns));
    for (int32_t row = 0; row < layout.rows(); ++row) {
        std::fill(sums.begin(), sums.end(), ChannelSums{});
        for (int32_t y = layout.y_edges[static_cast<std::size_t>(row)];
             y < layout.y_edges[static_cast<std::size_t>(row) + 1]; ++y) {
            const uint8_t* line = bgr.ptr<uint8_t>(y);
            for (int32_t c = 0; c < columns; ++c) {
                const int32_t x0 = layout.x_edges[static_cast<std::size_t>(c)];
                const int32_t x1 = layout.x_edges[static_cast<std::size_t>(c) + 1];
                // Splits pixel runs longer than 65536 so that each segment stays within
                // add_segment's 32-bit limit.
                for (int32_t x = x0; x < x1; x += 65536) {
                    add_segment(line + 3 * x, std::min(x1 - x, 65536), table.data(), sums[static_cast<std::size_t>(c)]);
                }
            }
        }
        for (int32_t c = 0; c < columns; ++c) {
            const auto cell = static_cast<std::size_t>(row * columns + c);
            const ChannelSums& s = sums[static_cast<std::size_t>(c)];
            const PixelRect rect = layout.cell_rect(static_cast<int32_t>(cell));
            const auto area = static_cast<int64_t>(rect.width) * rect.height;
            // A frame with zero width or height gives empty cells; their values stay at the 0 set
            // by resize.
            if (area == 0) {
                continue;
            }
            const auto r = static_cast<int64_t>(s.r);
            const auto g = static_cast<int64_t>(s.g);
            const auto b = static_cast<int64_t>(s.b);
            // Every sum and product stays below 2^53, so each converts to double exactly.
            const double full = static_cast<double>(area) * kLinearScale;
            grid.luminance[cell] =
                static_cast<double>(kWeightR * r + kWeightG * g + kWeightB * b) / (full * kWeightTotal);
            // For example, a cell whose R sum equals full and whose G and B sums are 0 measures
            // 320.
            grid.red[cell] = static_cast<double>(std::max<int64_t>(0, r - g - b) * kRedScale) / full;
            // R ≥ 0.8 (R + G + B) exactly when R ≥ 4 (G + B).
            grid.saturated_red[cell] = r > 0 && r >= 4 * (g + b) ? 1 : 0;
        }
    }
    return grid;
}

}  // namespace flash
