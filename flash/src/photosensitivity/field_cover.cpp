/*
 * Precomputes the pixel area of each cell of a layout, and of a field of whole cells at every
 * place it can sit. field_sums turns any per-cell vector into per-place sums through a
 * two-dimensional prefix-sum table built on each call. quarter_places compares the covered area
 * with a quarter of each place's field area. field_means divides area-weighted sums by the field
 * area. bounds maps a cell set back to pixels through the layout's x_edges and y_edges.
 */
#include "photosensitivity/field_cover.hpp"

#include <algorithm>

namespace flash {

// The field is clamped to between 1 and the grid size. For example, 10 columns and a field 4 wide
// give 7 place columns; a layout with no columns gives 0 places.
FieldCover::FieldCover(CellLayout layout, FieldCells field)
    : layout_(std::move(layout)),
      field_{std::clamp(field.columns, 1, std::max(1, layout_.columns())),
             std::clamp(field.rows, 1, std::max(1, layout_.rows()))},
      place_columns_(std::max(0, layout_.columns() - field_.columns + 1)),
      place_rows_(std::max(0, layout_.rows() - field_.rows + 1)) {
    cell_area_.resize(static_cast<std::size_t>(layout_.cells()));
    for (int32_t cell = 0; cell < layout_.cells(); ++cell) {
        const PixelRect r = layout_.cell_rect(cell);
        cell_area_[static_cast<std::size_t>(cell)] = static_cast<int64_t>(r.width) * r.height;
    }
    field_area_ = field_sums(cell_area_);
}

template <typename T>
std::vector<T> FieldCover::field_sums(const std::vector<T>& value) const {
    const int32_t columns = layout_.columns();
    const int32_t rows = layout_.rows();
    const auto stride = static_cast<std::size_t>(columns) + 1;
    // table[(r) * stride + c]: sum over the cells above row r and left of column c.
    std::vector<T> table(stride * (static_cast<std::size_t>(rows) + 1), T{});
    for (int32_t r = 0; r < rows; ++r) {
        T line{};
        for (int32_t c = 0; c < columns; ++c) {
            // line is the running sum along row r; adding the table entry just above it yields the
            // sum over the whole upper-left block.
            line += value[static_cast<std::size_t>(r * columns + c)];
            table[(static_cast<std::size_t>(r) + 1) * stride + static_cast<std::size_t>(c) + 1] =
                table[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c) + 1] + line;
        }
    }
    std::vector<T> sums(static_cast<std::size_t>(places()));
    for (int32_t pr = 0; pr < place_rows_; ++pr) {
        for (int32_t pc = 0; pc < place_columns_; ++pc) {
            const auto top = static_cast<std::size_t>(pr);
            const auto bottom = top + static_cast<std::size_t>(field_.rows);
            const auto left = static_cast<std::size_t>(pc);
            const auto right = left + static_cast<std::size_t>(field_.columns);
            // Inclusion and exclusion: a 2x2 field at place (0,0) sums to table[2][2] -
            // table[0][2] - table[2][0] + table[0][0].
            sums[static_cast<std::size_t>(pr * place_columns_ + pc)] = table[bottom * stride + right] -
                                                                       table[top * stride + right] -
                                                                       table[bottom * stride + left] +
                                                                       table[top * stride + left];
        }
    }
    return sums;
}

bool FieldCover::covers_quarter(const CellMask& cells) const { return !quarter_places(cells).empty(); }

std::vector<int32_t> FieldCover::quarter_places(const CellMask& cells) const {
    std::vector<int64_t> covered(cell_area_.size(), 0);
    bool any = false;
    // Mask entries past the cell count are ignored, and cells past a short mask count as not
    // covered.
    for (std::size_t i = 0; i < cells.size() && i < covered.size(); ++i) {
        if (cells[i] != 0) {
            covered[i] = cell_area_[i];
            any = true;
        }
    }
    std::vector<int32_t> out;
    if (!any) {
        return out;
    }
    const std::vector<int64_t> sums = field_sums(covered);
    for (std::size_t p = 0; p < sums.size(); ++p) {
        // Multiplying by 4 keeps the quarter test exact in integers; for example, a field of 400
        // px qualifies with 100 px covered. sums[p] > 0 rejects a zero-area field, where 0 >= 0
        // would otherwise pass.
        if (4 * sums[p] >= field_area_[p] && sums[p] > 0) {
            out.push_back(static_cast<int32_t>(p));
        }
    }
    return out;
}

std::vector<double> FieldCover::field_means(const std::vector<double>& value) const {
    std::vector<double> weighted(cell_area_.size());
    for (std::size_t i = 0; i < weighted.size(); ++i) {
        // value must have at least one entry per cell of the layout.
        weighted[i] = value[i] * static_cast<double>(cell_area_[i]);
    }
    std::vector<double> sums = field_sums(weighted);
    for (std::size_t p = 0; p < sums.size(); ++p) {
        sums[p] /= static_cast<double>(field_area_[p]);
    }
    return sums;
}

PixelRect FieldCover::bounds(const CellMask& cells) const {
    // The bounds start past the grid, with right and bottom at -1, so the first selected cell sets
    // them all; right < 0 afterwards means no cell was selected.
    int32_t left = layout_.columns();
    int32_t top = layout_.rows();
    int32_t right = -1;
    int32_t bottom = -1;
    for (int32_t cell = 0; cell < layout_.cells() && static_cast<std::size_t>(cell) < cells.size(); ++cell) {
        if (cells[static_cast<std::size_t>(cell)] != 0) {
            left = std::min(left, cell % layout_.columns());
            right = std::max(right, cell % layout_.columns());
            top = std::min(top, cell / layout_.columns());
            bottom = std::max(bottom, cell / layout_.columns());
        }
    }
    if (right < 0) {
        return {};
    }
    const auto& xs = layout_.x_edges;
    const auto& ys = layout_.y_edges;
    // Edge index right + 1 is the right edge of the rightmost selected column, and likewise bottom
    // + 1 for rows.
    return {xs[static_cast<std::size_t>(left)], ys[static_cast<std::size_t>(top)],
            xs[static_cast<std::size_t>(right) + 1] - xs[static_cast<std::size_t>(left)],
            ys[static_cast<std::size_t>(bottom) + 1] - ys[static_cast<std::size_t>(top)]};
}

}  // namespace flash
