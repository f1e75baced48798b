#include "detectors/moving/moving_flashes.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

namespace flash {

namespace {

// Most frames a run or a quiet time may span, whatever the timestamps say (sources without
// usable times give every frame the same one).
constexpr int32_t kMaxFrames = 240;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

class Recording {
public:
    Recording(const std::vector<ContentMotion>& motions, const FrameList& frames)
        : motions_(motions), frames_(frames),
          count_(static_cast<int32_t>(std::min(motions.size(), frames.size()))) {}

    int32_t count() const { return count_; }
    const ContentMotion& operator[](int32_t i) const { return motions_[static_cast<std::size_t>(i)]; }

    // Whether frame `to` lies within `limit_ms` of frame `from` (either way) and within
    // kMaxFrames of it.
    bool near(int32_t from, int32_t to, int64_t limit_ms) const {
        if (std::abs(to - from) > kMaxFrames) {
            return false;
        }
        const int64_t a = frames_[static_cast<std::size_t>(from)].timestamp_ms;
        const int64_t b = frames_[static_cast<std::size_t>(to)].timestamp_ms;
        int64_t t = 0;
        if (__builtin_sub_overflow(std::max(a, b), std::min(a, b), &t)) {
            return false;
        }
        return t <= limit_ms;
    }

    // The change at `p` of frame `k` on `grid`, or nothing when frame k is on another grid.
    bool change(int32_t k, const MotionGrid& grid, Point p, int32_t& out) const {
        const ContentMotion& m = (*this)[k];
        if (!(m.grid == grid) || p.x < 0 || p.y < 0 || p.x >= grid.width || p.y >= grid.height) {
            return false;
        }
        out = m.change_at(grid.strip_of(p.y) * grid.columns + grid.column_of(p.x));
        return true;
    }

    // Where the content at `p` of frame k - 1 is in frame k (approximately: the motion of
    // frame k's strip at the same height).
    Point forward(int32_t k, Point p, const MotionGrid& grid) const {
        const StripMotion m = (*this)[k].strip(grid.strip_of(p.y));
        return {p.x + m.dx, p.y + m.dy};
    }
    // Where the content at `p` of frame k came from in frame k - 1.
    Point back(int32_t k, Point p, const MotionGrid& grid) const {
        const StripMotion m = (*this)[k].strip(grid.strip_of(p.y));
        return {p.x - m.dx, p.y - m.dy};
    }

private:
    const std::vector<ContentMotion>& motions_;
    const FrameList& frames_;
    int32_t count_ = 0;
};

bool inside(const MotionGrid& g, Point p) { return p.x >= 0 && p.y >= 0 && p.x < g.width && p.y < g.height; }

// The motion of a flash's first frame and of the frame it comes back in is not to be
// trusted: a region that flashes matches something elsewhere better than the place it came
// from (a white half screen matches a white half screen anywhere). Across those two steps
// the content is taken to move as it did into the frame before the flash.
int32_t trusted_frame(int32_t first, int32_t k) { return first >= 2 ? first - 1 : k; }

// Follows the cell's content forward from frame `first` and returns the frame where it
// comes back, or -1.
int32_t returning(const Recording& rec, int32_t first, Point p, int32_t departed, const MovingFlashParams& params,
                  bool& moved, Point& at_return) {
    const MotionGrid& grid = rec[first].grid;
    const int32_t d = params.moving_flash_departure;
    for (int32_t k = first + 1; k < rec.count() && rec.near(first, k, params.moving_flash_max_run_ms); ++k) {
        const Point back_at = rec.forward(trusted_frame(first, k), p, grid);
        int32_t r = 0;
        if (rec.change(k, grid, back_at, r) && (r < 0) != (departed < 0) && std::abs(r) >= d &&
            2 * std::abs(departed + r) <= std::max(std::abs(departed), std::abs(r))) {
            at_return = back_at;
            return k;
        }
        // Still flashing: the content moves as this frame says.
        p = rec.forward(k, p, grid);
        if (!rec.change(k, grid, p, r) || std::abs(r) >= d) {
            return -1;
        }
        moved = moved || rec[k].moves();
    }
    return -1;
}

// Whether the content at `p` of frame `from` stays quiet for the quiet time in the
// direction `step` (-1: before, +1: after), frame `from` itself not included. Going back
// from a flash's first frame, the first step takes the motion of the frame before it. Any
// frame's motion may be wrong where something flashes, so each step also looks where the
// content would be had it moved as in the step before (from the second step on): quiet
// means quiet at both places.
bool quiet(const Recording& rec, int32_t from, Point p, int32_t step, const MovingFlashParams& params, int32_t level,
           bool& moved) {
    const MotionGrid& grid = rec[from].grid;
    int32_t k = from;
    std::optional<Point> last_step;
    for (;;) {
        const int32_t next = k + step;
        if (next < 1 || next >= rec.count() || !rec.near(from, next, params.moving_flash_quiet_ms)) {
            return true;
        }
        const Point own = step < 0 ? rec.back(k == from ? trusted_frame(from, k) : k, p, grid)
                                   : rec.forward(next, p, grid);
        int32_t r = 0;
        if (last_step) {
            const Point steady{p.x + last_step->x, p.y + last_step->y};
            if (inside(grid, steady) && rec.change(next, grid, steady, r) && std::abs(r) >= level) {
                return false;
            }
        }
        if (!inside(grid, own)) {
            return true;  // the content left the screen
        }
        if (!rec.change(next, grid, own, r)) {
            return true;
        }
        if (std::abs(r) >= level) {
            return false;
        }
        moved = moved || rec[next].moves();
        last_step = Point{own.x - p.x, own.y - p.y};
        p = own;
        k = next;
    }
}

}  // namespace

int32_t moving_flash_kept_level(const MovingFlashParams& params) {
    // In 64 bits: any departure may come from a configuration file.
    return static_cast<int32_t>(std::max<int64_t>(1, (int64_t{params.moving_flash_departure} + 1) / 2));
}

std::vector<MovingFlash> detect_moving_flashes(const std::vector<ContentMotion>& motions, const FrameList& frames,
                                               int32_t start, int32_t end, const MovingFlashParams& params) {
    const Recording rec(motions, frames);
    MovingFlashParams p = params;
    p.moving_flash_departure = std::max(1, p.moving_flash_departure);
    const int32_t level = moving_flash_kept_level(p);
    std::vector<MovingFlash> flashes;
    const int32_t stop = std::min(end, rec.count());
    for (int32_t first = std::max(start, int32_t{1}); first < stop; ++first) {
        const ContentMotion& here = rec[first];
        const MotionGrid& grid = here.grid;
        if (!grid.valid()) {
            continue;
        }
        // By the frame after: the cells of one flash.
        std::map<int32_t, PixelRect> found;
        for (const UnexplainedChange& c : here.changes) {
            if (std::abs(int32_t{c.change}) < p.moving_flash_departure) {
                continue;
            }
            const int32_t row = c.cell / grid.columns;
            const int32_t column = c.cell % grid.columns;
            const int32_t x0 = grid.column_left(column);
            const int32_t x1 = grid.column_right(column);
            const int32_t y0 = grid.strip_top(row);
            const int32_t y1 = grid.strip_bottom(row);
            const Point centre{(x0 + x1) / 2, (y0 + y1) / 2};
            bool moved = false;
            Point back_at;
            const int32_t after = returning(rec, first, centre, c.change, p, moved, back_at);
            if (after < 0 || !quiet(rec, first, centre, -1, p, level, moved) ||
                !quiet(rec, after, back_at, +1, p, level, moved) || !moved) {
                continue;
            }
            const PixelRect cell{x0 * grid.factor, y0 * grid.factor, (x1 - x0) * grid.factor, (y1 - y0) * grid.factor};
            const auto [slot, fresh] = found.emplace(after, cell);
            if (!fresh) {
                PixelRect& a = slot->second;
                const int32_t right = std::max(a.x + a.width, cell.x + cell.width);
                const int32_t bottom = std::max(a.y + a.height, cell.y + cell.height);
                a.x = std::min(a.x, cell.x);
                a.y = std::min(a.y, cell.y);
                a.width = right - a.x;
                a.height = bottom - a.y;
            }
        }
        for (const auto& [after, area] : found) {
            flashes.push_back({first, after, area});
        }
    }
    return flashes;
}

}  // namespace flash
