#pragma once

#include <cstdint>
#include <vector>

#include "flash/flash_finding.hpp"
#include "photosensitivity/light_grid.hpp"

namespace flash {

// A set of cells of a layout: 1 for a cell in the set, row by row.
using CellMask = std::vector<uint8_t>;

// The visual field at every place it can lie on the frame: a field of whole cells, moved
// one cell at a time. Areas are counted in pixels, so cells of unequal size weigh by
// their size.
class FieldCover {
public:
    FieldCover(CellLayout layout, FieldCells field);

    const CellLayout& layout() const { return layout_; }
    const FieldCells& field() const { return field_; }
    // Number of places, in reading order (row by row of places).
    int32_t places() const { return place_columns_ * place_rows_; }

    // Whether `cells` covers at least a quarter of the field somewhere.
    bool covers_quarter(const CellMask& cells) const;

    // Every place whose field `cells` covers at least a quarter of, in reading order.
    std::vector<int32_t> quarter_places(const CellMask& cells) const;

    // The mean over each place's field of a per-cell `value`, weighted by cell size, in
    // reading order.
    std::vector<double> field_means(const std::vector<double>& value) const;

    // The smallest rectangle of frame pixels holding every cell of `cells`; empty for none.
    PixelRect bounds(const CellMask& cells) const;

private:
    // Sum of `value` over the field at every place, from an integral table.
    template <typename T>
    std::vector<T> field_sums(const std::vector<T>& value) const;

    CellLayout layout_;
    FieldCells field_;
    int32_t place_columns_;
    int32_t place_rows_;
    std::vector<int64_t> cell_area_;
    std::vector<int64_t> field_area_;  // by place
};

}  // namespace flash
