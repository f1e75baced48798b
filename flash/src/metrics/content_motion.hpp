#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace flash {

// How the content of a frame moved since the frame before, and what of it the motion does
// not explain: the measure of flashes inside moving content. Taken at reduced resolution on
// a coarse grid and kept compact, so that every frame's record can stay for the whole run.
// Integer arithmetic throughout: the same bit for bit on every machine.
//
// The reduced frame: blocks of `factor` x `factor` pixels averaged (rounded half up), the
// factor chosen so that the reduced width is about 180 pixels. The grid: strips of
// kCellSize reduced rows (the last one takes the rows left over), each cut into cells of
// kCellSize reduced columns (the last one takes the columns left over).
struct MotionGrid {
    static constexpr int32_t kCellSize = 12;

    int32_t factor = 0;  // frame pixels per reduced pixel; 0: the grid is void
    int32_t width = 0;   // reduced size
    int32_t height = 0;
    int32_t columns = 0;
    int32_t rows = 0;  // strips

    bool valid() const { return factor > 0; }
    int32_t strip_of(int32_t y) const { return std::min(std::max(y, 0) / kCellSize, rows - 1); }
    int32_t column_of(int32_t x) const { return std::min(std::max(x, 0) / kCellSize, columns - 1); }
    int32_t strip_top(int32_t s) const { return s * kCellSize; }
    int32_t strip_bottom(int32_t s) const { return s + 1 == rows ? height : (s + 1) * kCellSize; }
    int32_t column_left(int32_t c) const { return c * kCellSize; }
    int32_t column_right(int32_t c) const { return c + 1 == columns ? width : (c + 1) * kCellSize; }

    bool operator==(const MotionGrid& o) const {
        return factor == o.factor && width == o.width && height == o.height && columns == o.columns &&
               rows == o.rows;
    }
};

// The grid of a frame of `cols` x `rows` pixels; void when the reduced frame would hold
// less than one cell.
MotionGrid motion_grid(int32_t cols, int32_t rows);

// The reduced frame of a CV_8UC1 frame on `grid` (which must be motion_grid of its size).
cv::Mat reduce_for_motion(const cv::Mat& gray, const MotionGrid& grid);

// The shift of a strip's content since the frame before, in reduced pixels: the content at
// (x, y) came from (x - dx, y - dy). A strip moves along one axis only.
struct StripMotion {
    int16_t dx = 0;
    int16_t dy = 0;

    bool moves() const { return dx != 0 || dy != 0; }
    bool operator==(const StripMotion& o) const { return dx == o.dx && dy == o.dy; }
};

// One cell's unexplained change: its mean level minus the mean level the moved previous
// frame predicts there, in gray levels (rounded half away from zero).
struct UnexplainedChange {
    uint16_t cell = 0;  // row * columns + column
    int16_t change = 0;

    bool operator==(const UnexplainedChange& o) const { return cell == o.cell && change == o.change; }
};

// The record of one frame.
struct ContentMotion {
    MotionGrid grid;  // void: nothing measured (first frame, unreadable frames, sizes differ)
    // Per strip, top to bottom; empty when no strip moved.
    std::vector<StripMotion> strips;
    // Cells with an unexplained change of at least the kept level, in cell order. A cell the
    // moved frame does not cover (content coming into view) has no change.
    std::vector<UnexplainedChange> changes;
    // The largest unexplained change of any covered cell, in gray levels (0 … 255).
    int32_t largest = 0;

    StripMotion strip(int32_t s) const {
        return strips.empty() ? StripMotion{} : strips[static_cast<std::size_t>(s)];
    }
    bool moves() const { return !strips.empty(); }
    // The change of cell `cell`, 0 where none was kept.
    int32_t change_at(int32_t cell) const;

    bool operator==(const ContentMotion& o) const {
        return grid == o.grid && strips == o.strips && changes == o.changes && largest == o.largest;
    }
};

// Measures how the content moved from `prev` to `cur` (both reduced frames on `grid`) and
// the change left once the motion is taken out; cells whose change reaches `kept_level` in
// magnitude are kept.
//
// Motion: each strip's best vertical and best horizontal shift (least mean absolute
// difference, within a sixth of the height and a quarter of the width), and the whole
// frame's best. A strip takes the best of the plausible motions: none, the frame's, and the
// motion that at least three neighbouring strips share as their own best (a band: the
// feed under fixed bars, a carousel). A strip on its own is not trusted: a region that
// flashes matches something elsewhere better than the place it came from. A motion wins
// over none only when clearly better, so that encoder noise on a still screen moves
// nothing. Each cell then takes its own strip's motion or a neighbouring strip's, whichever
// predicts its pixels best.
ContentMotion measure_content_motion(const cv::Mat& prev, const cv::Mat& cur, const MotionGrid& grid,
                                     int32_t kept_level);

// The same for two gray frames (CV_8UC1) as decoded: reduced here. Nothing is measured
// when either is empty or their sizes differ; the same picture twice (one image, as a
// repeated frame shares its predecessor's) is no motion and no change.
ContentMotion measure_pair_motion(const cv::Mat& prev_gray, const cv::Mat& cur_gray, int32_t kept_level);
// The same with the reduced frames of either, where already made (empty: made here).
ContentMotion measure_pair_motion(const cv::Mat& prev_gray, const cv::Mat& cur_gray, int32_t kept_level,
                                  const cv::Mat& prev_reduced, const cv::Mat& cur_reduced);

}  // namespace flash
