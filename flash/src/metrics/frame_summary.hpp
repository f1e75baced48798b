#pragma once

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

namespace flash {

// A coarse picture of one gray frame, small enough to keep for every frame of a long
// recording: the mean level and the spread of each cell of a fixed grid. Whole-screen
// flashes are decided on these alone, so the frames themselves need not stay in memory.
// Computed in integer arithmetic (and one correctly rounded square root per cell), so it
// is the same bit for bit wherever the frame comes from.
struct FrameSummary {
    static constexpr int kColumns = 12;
    static constexpr int kRows = 24;
    static constexpr int kCells = kColumns * kRows;

    // False for an unreadable (empty) frame, which never takes part in a finding.
    bool present = false;
    int32_t width = 0;
    int32_t height = 0;
    // Per cell, row by row: mean level rounded half up, and standard deviation of the
    // cell's pixels rounded down and capped at 255.
    std::array<uint8_t, kCells> mean{};
    std::array<uint8_t, kCells> spread{};

    bool operator==(const FrameSummary& o) const {
        return present == o.present && width == o.width && height == o.height && mean == o.mean &&
               spread == o.spread;
    }
};

// Summary of a CV_8UC1 frame; an empty frame gives the absent summary. A frame with fewer
// columns or rows than the grid repeats pixels across neighbouring cells. Any other image
// type raises cv::Exception.
FrameSummary summarize_frame(const cv::Mat& gray);

// Whether two summaries can be compared cell by cell: both present, same frame size.
bool comparable(const FrameSummary& a, const FrameSummary& b);

// Share of cells (0 … 1) whose mean level moves by at least `departure` levels from `a`
// to `b`; 0 when the two are not comparable.
double departed_share(const FrameSummary& a, const FrameSummary& b, double departure);

// The largest share of cells (0 … 1) that are flat (spread at most `tolerance`) and whose
// means lie within `tolerance` levels of one level: how much of the frame is nearly one
// colour. 0 for an absent summary.
double uniform_share(const FrameSummary& s, int32_t tolerance);

// Share of cells (0 … 1) in which `frame` shows something that `blank` does not: the
// cell's mean or spread lies more than `tolerance` levels from the blank cell's. Parts
// that stay on screen through a blank (a status bar) do not count. 0 when the two are not
// comparable.
double content_share(const FrameSummary& frame, const FrameSummary& blank, int32_t tolerance);

}  // namespace flash
