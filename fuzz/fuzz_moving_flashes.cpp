// The content motion and the moving-flash detector on arbitrary frame sequences, shifts,
// timestamps and tuning: every record keeps to its grid (strips one a row or none, changes
// in cell order, at least the kept level, none above the largest), and flashes come out in
// order, start in the asked range, end after they start and lie inside the frame.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <opencv2/core.hpp>

#include "detectors/moving/moving_flashes.hpp"
#include "metrics/content_motion.hpp"

namespace {

// Aborting rather than returning makes libFuzzer count the broken property as a crash and keep the
// input that caused it.
[[noreturn]] void fail(const std::string& what) {
    std::cerr << "property violated: " << what << "\n";
    std::abort();
}

// A record whose grid is not valid must be empty in every respect. With a valid grid, a moving
// record has exactly one strip per grid row, and its changes have strictly rising cell numbers
// inside rows × columns, magnitudes between the kept level and the largest, and a largest within 0
// … 255.
void check_record(const flash::ContentMotion& m, int32_t kept) {
    if (!m.grid.valid()) {
        if (m.moves() || !m.changes.empty() || m.largest != 0) fail("a void record holds something");
        return;
    }
    if (m.moves() && static_cast<int32_t>(m.strips.size()) != m.grid.rows) fail("strips not one a row");
    int32_t last = -1;
    for (const flash::UnexplainedChange& c : m.changes) {
        if (c.cell <= last) fail("changes not in cell order");
        last = c.cell;
        if (c.cell >= m.grid.rows * m.grid.columns) fail("cell outside the grid");
        // The floor is max(kept, 1), so a kept level of 0 or −5 still demands a change of at least
        // 1, while kept 12 demands at least 12.
        if (std::abs(int32_t{c.change}) < std::max(kept, 1)) fail("change below the kept level");
        if (std::abs(int32_t{c.change}) > m.largest) fail("change above the largest");
    }
    if (m.largest < 0 || m.largest > 255) fail("largest outside 0 … 255");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The screen is rows × cols. The page is three times as tall and twice as wide, which gives
    // the window room to move.
    const int rows = in.ConsumeIntegralInRange<int>(8, 160);
    const int cols = in.ConsumeIntegralInRange<int>(8, 90);
    // A page taller and wider than the screen, of blocks, so that shifts are measurable.
    cv::Mat page(rows * 3, cols * 2, CV_8UC1);
    // Edge blocks are clipped to the page. For example, with a 18-column page and block 5, blocks
    // start at x 0, 5, 10 and 15, and the last one is 3 wide.
    const int block = in.ConsumeIntegralInRange<int>(1, 16);
    for (int y = 0; y < page.rows; y += block) {
        for (int x = 0; x < page.cols; x += block) {
            page(cv::Rect(x, y, std::min(block, page.cols - x), std::min(block, page.rows - y)))
                .setTo(in.ConsumeIntegral<uint8_t>());
        }
    }
    flash::MovingFlashParams p;
    // Half the time the departure is any int32, so extreme values reach the detector. The run and
    // quiet limits may be negative.
    p.moving_flash_departure = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-5, 300)
                                                : in.ConsumeIntegral<int32_t>();
    p.moving_flash_max_run_ms = in.ConsumeIntegralInRange<int64_t>(-10, 400);
    p.moving_flash_quiet_ms = in.ConsumeIntegralInRange<int64_t>(-10, 400);
    // The level is derived once from the tuning and used both for measuring each pair and for
    // checking each record.
    const int32_t kept = flash::moving_flash_kept_level(p);

    const int count = in.ConsumeIntegralInRange<int>(0, 40);
    std::vector<flash::ContentMotion> motions;
    flash::FrameList frames;
    cv::Mat prev;
    // The window starts in the middle of the page. Vertically top can range over 0 … 2·rows, and
    // horizontally left over 0 … cols.
    int top = rows;
    int left = cols / 2;
    int64_t t = in.ConsumeIntegralInRange<int64_t>(-100, 100);
    for (int i = 0; i < count; ++i) {
        // Each frame moves up to 20 rows. A sideways move of up to 8 columns happens only when the
        // 0 … 3 draw is 0, about one frame in four.
        top = std::clamp(top + in.ConsumeIntegralInRange<int>(-20, 20), 0, page.rows - rows);
        left = std::clamp(left + (in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(-8, 8) : 0),
                          0, page.cols - cols);
        // Cloning lets case 0 paint the frame without touching the page that later frames are cut
        // from.
        cv::Mat frame = page(cv::Rect(left, top, cols, rows)).clone();
        // Cases 0 to 3 spoil the frame in some way, and 4 to 9 keep the plain shifted crop, so
        // most frames show pure motion.
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                // This paints more than half the rows (rows / 2 + 1, never beyond rows) with one
                // value, a change that motion cannot explain.
                frame(cv::Rect(0, 0, cols, rows / 2 + 1)).setTo(in.ConsumeIntegral<uint8_t>());
                break;
            case 1:
                frame = cv::Mat();
                break;
            case 2:
                // This frame is one row taller than the others, so it pairs with frames of a
                // different size.
                frame = cv::Mat(rows + 1, cols, CV_8UC1, cv::Scalar(0));
                break;
            case 3:
                // On the first frame prev is empty, so the crop is kept. A repeated prev may
                // itself be empty or oversized from cases 1 and 2.
                frame = prev.empty() ? frame : prev;  // a repeated picture
                break;
            default:
                break;
        }
        // The first frame has no predecessor and gets a default record. Every later frame is
        // measured against the previous frame, whatever its state.
        motions.push_back(i == 0 ? flash::ContentMotion{} : flash::measure_pair_motion(prev, frame, kept));
        check_record(motions.back(), kept);
        prev = frame;
        flash::FrameRecord record;
        record.index = i;
        record.timestamp_ms = t;
        // A step of 17 ms is the usual case, but the other draw lets timestamps stall or go
        // backwards by up to 50 ms.
        t += in.ConsumeBool() ? 17 : in.ConsumeIntegralInRange<int64_t>(-50, 200);
        frames.push_back(record);
    }
    // Either bound may lie outside 0 … count or below the other, so empty and reversed ranges are
    // exercised.
    const int32_t start = in.ConsumeIntegralInRange<int32_t>(-2, count + 2);
    const int32_t end = in.ConsumeIntegralInRange<int32_t>(-2, count + 2);
    const auto flashes = flash::detect_moving_flashes(motions, frames, start, end, p);
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        const flash::MovingFlash& f = flashes[i];
        // A flash may never start at frame 0, even when start is −2. It must also start before
        // both end and count.
        if (f.first < std::max(start, 1) || f.first >= end || f.first >= count) fail("flash outside the range");
        if (f.after <= f.first || f.after >= count) fail("flash ends before it starts or after the frames");
        // Flashes are sorted by first frame and, for equal firsts, by strictly rising after, so no
        // pair repeats.
        if (i > 0 && (flashes[i - 1].first > f.first ||
                      (flashes[i - 1].first == f.first && flashes[i - 1].after >= f.after))) {
            fail("flashes out of order");
        }
        // The area is checked against the cols × rows screen, not the larger page.
        if (f.area.x < 0 || f.area.y < 0 || f.area.width <= 0 || f.area.height <= 0 ||
            f.area.x + f.area.width > cols || f.area.y + f.area.height > rows) {
            fail("area outside the frame");
        }
    }
    return 0;
}
