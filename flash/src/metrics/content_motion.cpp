#include "metrics/content_motion.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

namespace flash {

namespace {

// Reduced width aimed at: enough for cells of a phone screen's rows, small enough that the
// search over every shift stays a few milliseconds.
constexpr int32_t kReducedWidth = 180;
// Strips that must share a motion for it to count as a band's.
constexpr int32_t kBandStrips = 3;
// Widest search, in reduced pixels, whatever the frame's proportions.
constexpr int32_t kMaxVerticalShift = 96;
constexpr int32_t kMaxHorizontalShift = 64;

constexpr uint64_t kNoCost = std::numeric_limits<uint64_t>::max();
// A match within this mean difference (in 1/256 levels) is the same content moved: encoder
// noise and a shift that is not a whole reduced pixel (a carousel easing in and out) stay
// below it, while content that came into view matches what it resembles by chance worse.
constexpr uint64_t kGoodMatch = 16 * 256;

// Mean absolute difference in 1/256 levels.
uint64_t mean_cost(uint64_t sad, uint64_t count) { return count == 0 ? kNoCost : (sad << 8) / count; }

// Shifts 0, -1, 1, -2, 2, ...: the order in which equal costs are decided, smallest first.
int32_t shift_at(int32_t k) { return k % 2 == 1 ? -(k + 1) / 2 : k / 2; }

// Costs of every strip under every shift along one axis.
struct ShiftCosts {
    int32_t range = 0;
    std::vector<uint64_t> strip;  // [strip * (2 * range + 1) + shift + range]
    std::vector<uint64_t> whole;  // [shift + range], over the whole frame

    uint64_t at(int32_t s, int32_t shift) const {
        if (shift < -range || shift > range) {
            return kNoCost;
        }
        return strip[static_cast<std::size_t>(s) * static_cast<std::size_t>(2 * range + 1) +
                     static_cast<std::size_t>(shift + range)];
    }
};

// Sum of |a - b| over n pixels; a loop the compiler turns into sums of absolute
// differences over whole vectors.
uint32_t row_sad(const uint8_t* a, const uint8_t* b, int32_t n) {
    uint32_t sum = 0;
    for (int32_t x = 0; x < n; ++x) {
        sum += static_cast<uint32_t>(std::abs(int32_t{a[x]} - int32_t{b[x]}));
    }
    return sum;
}

// Sum of |cur - prev| over rows [y0, y1) and columns [x0, x1) of `cur`, against `prev`
// moved by (dx, dy).
uint64_t moved_sad(const cv::Mat& prev, const cv::Mat& cur, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                   int32_t dx, int32_t dy) {
    uint64_t sum = 0;
    for (int32_t y = y0; y < y1; ++y) {
        sum += row_sad(cur.ptr<uint8_t>(y) + x0, prev.ptr<uint8_t>(y - dy) + x0 - dx, x1 - x0);
    }
    return sum;
}

// Mean costs of every strip, and of the whole frame, under every shift along one axis, over
// the rows and columns where the moved frame covers the current one.
ShiftCosts shift_costs(const cv::Mat& prev, const cv::Mat& cur, const MotionGrid& grid, bool vertical,
                       int32_t range) {
    ShiftCosts costs;
    costs.range = range;
    const auto span = static_cast<std::size_t>(2 * range + 1);
    costs.strip.assign(static_cast<std::size_t>(grid.rows) * span, kNoCost);
    costs.whole.assign(span, kNoCost);
    for (int32_t shift = -range; shift <= range; ++shift) {
        int32_t first_row = 0;
        int32_t last_row = grid.height;
        int32_t x0 = 0;
        int32_t x1 = grid.width;
        if (vertical) {
            first_row = std::max(0, shift);
            last_row = std::min(grid.height, grid.height + shift);
            if (last_row <= first_row) {
                continue;
            }
        } else {
            x0 = std::max(0, shift);
            x1 = std::min(grid.width, grid.width + shift);
            if (2 * (x1 - x0) < grid.width) {
                continue;
            }
        }
        const auto columns = static_cast<uint64_t>(x1 - x0);
        const auto k = static_cast<std::size_t>(shift + range);
        uint64_t total = 0;
        for (int32_t s = 0; s < grid.rows; ++s) {
            const int32_t y0 = std::max(grid.strip_top(s), first_row);
            const int32_t y1 = std::min(grid.strip_bottom(s), last_row);
            if (y1 <= y0) {
                continue;
            }
            const uint64_t sad = moved_sad(prev, cur, y0, y1, x0, x1, vertical ? 0 : shift, vertical ? shift : 0);
            total += sad;
            const auto strip_rows = static_cast<uint64_t>(grid.strip_bottom(s) - grid.strip_top(s));
            const auto rows = static_cast<uint64_t>(y1 - y0);
            // A strip of which less than a quarter is covered tells too little (a strip at
            // the edge that content scrolls in over is covered in part).
            if (4 * rows >= strip_rows) {
                costs.strip[static_cast<std::size_t>(s) * span + k] = mean_cost(sad, rows * columns);
            }
        }
        costs.whole[k] = mean_cost(total, static_cast<uint64_t>(last_row - first_row) * columns);
    }
    return costs;
}

struct Scored {
    StripMotion motion;
    uint64_t cost = kNoCost;
};

// The least cost along one axis for strip `s` (or the whole frame when s < 0).
Scored best_shift(const ShiftCosts& costs, int32_t s, bool vertical) {
    Scored best;
    for (int32_t k = 0; k < 2 * costs.range + 1; ++k) {
        const int32_t shift = shift_at(k);
        const uint64_t c = s < 0 ? costs.whole[static_cast<std::size_t>(shift + costs.range)] : costs.at(s, shift);
        if (c < best.cost) {
            best.cost = c;
            best.motion = vertical ? StripMotion{0, static_cast<int16_t>(shift)}
                                   : StripMotion{static_cast<int16_t>(shift), 0};
        }
    }
    return best;
}

uint64_t cost_of(const ShiftCosts& vertical, const ShiftCosts& horizontal, int32_t s, StripMotion m) {
    return m.dx == 0 ? vertical.at(s, m.dy) : horizontal.at(s, m.dx);
}

// Whether the rectangle [x0, x1) x [y0, y1) moved back by `m` lies inside the frame.
bool covered(const MotionGrid& grid, int32_t x0, int32_t x1, int32_t y0, int32_t y1, StripMotion m) {
    return x0 - m.dx >= 0 && x1 - m.dx <= grid.width && y0 - m.dy >= 0 && y1 - m.dy <= grid.height;
}

}  // namespace

MotionGrid motion_grid(int32_t cols, int32_t rows) {
    MotionGrid grid;
    if (cols <= 0 || rows <= 0) {
        return grid;
    }
    const int32_t factor = std::max(1, cols / kReducedWidth);
    const int32_t width = cols / factor;
    const int32_t height = rows / factor;
    if (width < MotionGrid::kCellSize || height < MotionGrid::kCellSize) {
        return grid;
    }
    grid.factor = factor;
    grid.width = width;
    grid.height = height;
    grid.columns = width / MotionGrid::kCellSize;
    grid.rows = height / MotionGrid::kCellSize;
    // Cells are numbered in 16 bits; a frame that thin and tall is no screen.
    if (int64_t{grid.columns} * grid.rows > std::numeric_limits<uint16_t>::max()) {
        return {};
    }
    return grid;
}

cv::Mat reduce_for_motion(const cv::Mat& gray, const MotionGrid& grid) {
    CV_Assert(gray.type() == CV_8UC1 && grid.valid());
    const int32_t f = grid.factor;
    cv::Mat out(grid.height, grid.width, CV_8UC1);
    std::vector<uint32_t> column_sums(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(f));
    const uint32_t area = static_cast<uint32_t>(f) * static_cast<uint32_t>(f);
    for (int32_t y = 0; y < grid.height; ++y) {
        std::fill(column_sums.begin(), column_sums.end(), 0u);
        for (int32_t r = 0; r < f; ++r) {
            const uint8_t* p = gray.ptr<uint8_t>(y * f + r);
            for (std::size_t x = 0; x < column_sums.size(); ++x) {
                column_sums[x] += p[x];
            }
        }
        uint8_t* o = out.ptr<uint8_t>(y);
        for (int32_t x = 0; x < grid.width; ++x) {
            uint32_t sum = 0;
            for (int32_t k = 0; k < f; ++k) {
                sum += column_sums[static_cast<std::size_t>(x * f + k)];
            }
            o[x] = static_cast<uint8_t>((sum + area / 2) / area);
        }
    }
    return out;
}

int32_t ContentMotion::change_at(int32_t cell) const {
    for (const UnexplainedChange& c : changes) {
        if (c.cell == cell) {
            return c.change;
        }
        if (c.cell > cell) {
            break;
        }
    }
    return 0;
}

ContentMotion measure_content_motion(const cv::Mat& prev, const cv::Mat& cur, const MotionGrid& grid,
                                     int32_t kept_level) {
    ContentMotion out;
    if (!grid.valid() || prev.size() != cv::Size(grid.width, grid.height) || prev.size() != cur.size()) {
        return out;
    }
    out.grid = grid;
    kept_level = std::max(kept_level, 1);
    const ShiftCosts vertical =
        shift_costs(prev, cur, grid, true, std::max(1, std::min(grid.height / 6, kMaxVerticalShift)));
    const ShiftCosts horizontal =
        shift_costs(prev, cur, grid, false, std::max(1, std::min(grid.width / 4, kMaxHorizontalShift)));

    // The plausible motions: the whole frame's, and each band's.
    std::vector<StripMotion> candidates;
    const auto add = [&candidates](StripMotion m) {
        if (m.moves() && std::find(candidates.begin(), candidates.end(), m) == candidates.end()) {
            candidates.push_back(m);
        }
    };
    StripMotion whole;
    {
        const Scored v = best_shift(vertical, -1, true);
        const Scored h = best_shift(horizontal, -1, false);
        whole = h.cost < v.cost ? h.motion : v.motion;
        add(whole);
    }
    // Each strip's own best, where it matches well: new content that scrolls in matches
    // something at random, and a few such strips must not make a band.
    std::vector<StripMotion> own(static_cast<std::size_t>(grid.rows));
    for (int32_t s = 0; s < grid.rows; ++s) {
        const Scored v = best_shift(vertical, s, true);
        const Scored h = best_shift(horizontal, s, false);
        const Scored best = h.cost < v.cost ? h : v;
        if (best.cost <= kGoodMatch) {
            own[static_cast<std::size_t>(s)] = best.motion;
        }
    }
    for (int32_t s = 0; s < grid.rows;) {
        int32_t e = s + 1;
        while (e < grid.rows && own[static_cast<std::size_t>(e)] == own[static_cast<std::size_t>(s)]) {
            ++e;
        }
        if (e - s >= kBandStrips) {
            add(own[static_cast<std::size_t>(s)]);
        }
        s = e;
    }

    std::vector<StripMotion> strips(static_cast<std::size_t>(grid.rows));
    bool any = false;
    for (int32_t s = 0; s < grid.rows; ++s) {
        const uint64_t still = vertical.at(s, 0);
        Scored best;
        for (const StripMotion m : candidates) {
            const uint64_t c = cost_of(vertical, horizontal, s, m);
            if (c < best.cost) {
                best = {m, c};
            }
        }
        // Clearly better than standing still: an eighth less and at least a level less.
        if (best.cost != kNoCost && (still == kNoCost || (best.cost * 8 < still * 7 && still - best.cost >= 256))) {
            strips[static_cast<std::size_t>(s)] = best.motion;
            any = true;
        } else if (whole.moves() && cost_of(vertical, horizontal, s, whole) == kNoCost && still > kGoodMatch) {
            // Content that came into view with the page's motion: the strip moves with the
            // page, and its cells, which the frame before does not show, are not judged.
            strips[static_cast<std::size_t>(s)] = whole;
            any = true;
        }
    }

    for (int32_t r = 0; r < grid.rows; ++r) {
        const int32_t y0 = grid.strip_top(r);
        const int32_t y1 = grid.strip_bottom(r);
        StripMotion options[3];
        int32_t option_count = 0;
        for (const int32_t s : {r, r - 1, r + 1}) {
            if (s < 0 || s >= grid.rows) {
                continue;
            }
            const StripMotion m = strips[static_cast<std::size_t>(s)];
            if (std::find(options, options + option_count, m) == options + option_count) {
                options[option_count++] = m;
            }
        }
        for (int32_t c = 0; c < grid.columns; ++c) {
            const int32_t x0 = grid.column_left(c);
            const int32_t x1 = grid.column_right(c);
            // Row by row, the option that predicts the row best: a cell that straddles the
            // edge of a fixed bar holds rows of both motions. A cell that its own strip's
            // motion does not cover shows content coming into view: nothing predicts it.
            bool known = covered(grid, x0, x1, y0, y1, strips[static_cast<std::size_t>(r)]);
            int64_t cell_diff = 0;
            for (int32_t y = y0; y < y1 && known; ++y) {
                uint64_t best_sad = kNoCost;
                int64_t best_diff = 0;
                for (int32_t k = 0; k < option_count; ++k) {
                    const StripMotion m = options[k];
                    if (!covered(grid, x0, x1, y, y + 1, m)) {
                        continue;
                    }
                    const uint8_t* a = cur.ptr<uint8_t>(y);
                    const uint8_t* b = prev.ptr<uint8_t>(y - m.dy);
                    uint64_t sad = 0;
                    int64_t diff = 0;
                    for (int32_t x = x0; x < x1; ++x) {
                        const int32_t d = int32_t{a[x]} - int32_t{b[x - m.dx]};
                        diff += d;
                        sad += static_cast<uint64_t>(std::abs(d));
                    }
                    if (sad < best_sad) {
                        best_sad = sad;
                        best_diff = diff;
                    }
                }
                known = best_sad != kNoCost;
                cell_diff += best_diff;
            }
            if (!known) {
                continue;
            }
            const int64_t best_diff = cell_diff;
            const int64_t n = int64_t{x1 - x0} * int64_t{y1 - y0};
            const int64_t magnitude = (2 * std::llabs(best_diff) + n) / (2 * n);
            const auto change = static_cast<int32_t>(best_diff < 0 ? -magnitude : magnitude);
            out.largest = std::max(out.largest, static_cast<int32_t>(magnitude));
            if (magnitude >= kept_level) {
                out.changes.push_back({static_cast<uint16_t>(r * grid.columns + c), static_cast<int16_t>(change)});
            }
        }
    }
    if (any) {
        out.strips = std::move(strips);
    }
    return out;
}

ContentMotion measure_pair_motion(const cv::Mat& prev_gray, const cv::Mat& cur_gray, int32_t kept_level) {
    return measure_pair_motion(prev_gray, cur_gray, kept_level, cv::Mat(), cv::Mat());
}

ContentMotion measure_pair_motion(const cv::Mat& prev_gray, const cv::Mat& cur_gray, int32_t kept_level,
                                  const cv::Mat& prev_reduced, const cv::Mat& cur_reduced) {
    if (prev_gray.empty() || cur_gray.empty() || prev_gray.size() != cur_gray.size()) {
        return {};
    }
    const MotionGrid grid = motion_grid(cur_gray.cols, cur_gray.rows);
    if (!grid.valid()) {
        return {};
    }
    if (prev_gray.data == cur_gray.data && prev_gray.step == cur_gray.step) {
        ContentMotion same;
        same.grid = grid;
        return same;
    }
    const cv::Size reduced(grid.width, grid.height);
    return measure_content_motion(prev_reduced.size() == reduced ? prev_reduced : reduce_for_motion(prev_gray, grid),
                                  cur_reduced.size() == reduced ? cur_reduced : reduce_for_motion(cur_gray, grid),
                                  grid, kept_level);
}

}  // namespace flash
