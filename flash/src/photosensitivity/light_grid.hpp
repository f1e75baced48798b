#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/flash_finding.hpp"

namespace flash {

// Cells across the visual field, each way: a cell is about 0.6° of a 10° field. Coarse
// enough that a fine balanced pattern averages out inside a cell, fine enough that the
// edge of a flashing area adds little to it.
constexpr int32_t kCellsPerField = 16;

// How frames of one size are cut into cells. Cell edges lie on even pixels, so that
// single-pixel lines and checks always fall into a cell in equal numbers.
struct CellLayout {
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    std::vector<int32_t> x_edges;  // columns + 1 pixel columns, from 0 to frame_width
    std::vector<int32_t> y_edges;  // rows + 1 pixel rows, from 0 to frame_height

    int32_t columns() const { return static_cast<int32_t>(x_edges.size()) - 1; }
    int32_t rows() const { return static_cast<int32_t>(y_edges.size()) - 1; }
    int32_t cells() const { return columns() * rows(); }
    // Pixels of cell `cell` (row by row) as a rectangle of the frame.
    PixelRect cell_rect(int32_t cell) const;

    bool operator==(const CellLayout& o) const {
        return frame_width == o.frame_width && frame_height == o.frame_height && x_edges == o.x_edges &&
               y_edges == o.y_edges;
    }
};

// The visual field's size in cells.
struct FieldCells {
    int32_t columns = 1;
    int32_t rows = 1;
};

// The layout for frames of `size` whose visual field is `field_width` x `field_height` of
// the frame (shares; above 1 counts as 1): about kCellsPerField cells across the field each
// way, and never a cell narrower than two pixels.
CellLayout cell_layout(cv::Size size, double field_width, double field_height);

// The field of those shares in whole cells of `layout`, at least one, at most all.
FieldCells field_cells(const CellLayout& layout, double field_width, double field_height);

// What the check needs of one colour frame, per cell (row by row), from the mean linear
// colour of the cell's pixels.
struct LightGrid {
    std::vector<double> luminance;       // relative luminance, 0 … 1
    std::vector<double> red;             // (R − G − B) × 320, 0 where negative
    std::vector<uint8_t> saturated_red;  // 1 where R / (R + G + B) ≥ 0.8
};

// Measures an 8-bit BGR frame of the layout's size with the linearisation `table`
// (linear_srgb_table). Integer sums and one division per value: the same on every machine.
LightGrid measure_light(const cv::Mat& bgr, const CellLayout& layout, const std::array<uint16_t, 256>& table);

}  // namespace flash
