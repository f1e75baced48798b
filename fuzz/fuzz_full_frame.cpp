// The full-frame summary and detector on arbitrary frame sequences, timestamps and tuning:
// flashes come out in order and apart, start in the asked range, and every one of them
// meets the rule of its kind when checked again through the public measures; the change
// series stays within 0 … 1.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <opencv2/core.hpp>

#include "detectors/full_frame/full_frame_flashes.hpp"
#include "metrics/full_frame_change.hpp"

namespace {

// Aborting makes the fuzzer keep the current input as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::cerr << "property violated: " << what << "\n";
    std::abort();
}

// Mostly frames drawn from a few screens, so that flashes happen; sometimes noise, an
// unreadable frame or a frame of another size.
cv::Mat next_frame(FuzzedDataProvider& in, int rows, int cols, const std::vector<cv::Mat>& screens) {
    // Cases 0 and 1 each come up once in eight draws; the other six pick one of the prepared
    // screens.
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: {
            cv::Mat noise(rows, cols, CV_8UC1);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < cols; ++x) {
                    noise.at<uint8_t>(y, x) = in.ConsumeIntegral<uint8_t>();
                }
            }
            return noise;
        }
        case 1:
            // Either an empty frame or a white one a row taller, so that both lack a comparable
            // summary.
            return in.ConsumeBool() ? cv::Mat() : cv::Mat(rows + 1, cols, CV_8UC1, cv::Scalar(255));
        default:
            return screens[in.ConsumeIntegralInRange<size_t>(0, screens.size() - 1)];
    }
}

// True when to − from ≤ limit. When the subtraction overflows, the true difference lies beyond
// int64, so it fits under the limit only if it is negative: from = INT64_MAX, to = INT64_MIN gives
// true.
bool within(int64_t from, int64_t to, int64_t limit) {
    int64_t span = 0;
    if (__builtin_sub_overflow(to, from, &span)) {
        return to < from;
    }
    return span <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int rows = in.ConsumeIntegralInRange<int>(1, 60);
    const int cols = in.ConsumeIntegralInRange<int>(1, 40);
    flash::FullFrameParams p;
    // Half the time a plausible limit, including negative ones; otherwise any int64.
    p.full_flash_max_run_ms = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-10, 400) : in.ConsumeIntegral<int64_t>();
    p.full_flash_departure = in.ConsumeFloatingPointInRange<double>(0.0, 300.0);
    // Shares reach past 1, where no measured share can meet them.
    p.full_flash_screen_share = in.ConsumeFloatingPointInRange<double>(0.0, 1.1);
    p.full_flash_agree_share = in.ConsumeFloatingPointInRange<double>(0.0, 1.1);
    p.full_flash_blank_share = in.ConsumeFloatingPointInRange<double>(0.0, 1.1);
    p.full_flash_blank_tolerance = in.ConsumeIntegralInRange<int32_t>(-5, 300);
    p.full_flash_content_share = in.ConsumeFloatingPointInRange<double>(0.0, 1.1);

    cv::Mat page(rows, cols, CV_8UC1, cv::Scalar(25));
    // Every third row is bright, giving the page a texture; the other screens are its inverse,
    // plain white, plain black and the page brightened by 40 with OpenCV's saturation.
    for (int y = 0; y < rows; y += 3) {
        page.row(y).setTo(200);
    }
    const std::vector<cv::Mat> screens = {page, 255 - page, cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255)),
                                          cv::Mat(rows, cols, CV_8UC1, cv::Scalar(0)), page + 40};

    std::vector<flash::FrameSummary> summaries;
    std::vector<int64_t> times;
    const int count = in.ConsumeIntegralInRange<int>(0, 40);
    int64_t t = in.ConsumeIntegral<int64_t>();
    for (int i = 0; i < count; ++i) {
        const cv::Mat frame = next_frame(in, rows, cols, screens);
        summaries.push_back(flash::summarize_frame(frame));
        // A clone has its own pixel buffer, so the summary must depend on pixel values alone.
        const flash::FrameSummary again = flash::summarize_frame(frame.clone());
        if (again.mean != summaries.back().mean || again.spread != summaries.back().spread) {
            fail("summary differs for the same frame");
        }
        // Mostly steady steps; sometimes any value.
        if (in.ConsumeBool()) {
            t = in.ConsumeIntegral<int64_t>();
        } else if (t < INT64_MAX - 100) {
            t += in.ConsumeIntegralInRange<int64_t>(0, 100);
        }
        times.push_back(t);
    }
    if (in.ConsumeBool() && !times.empty()) {
        times.pop_back();  // lengths may differ; the shorter one counts
    }
    const auto n = static_cast<int32_t>(std::min(summaries.size(), times.size()));
    const int32_t start = in.ConsumeIntegralInRange<int32_t>(-3, 45);
    const int32_t end = in.ConsumeIntegralInRange<int32_t>(-3, 45);

    // Records follow times, so they may be one shorter than the summaries.
    flash::FrameList records(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        records[i].timestamp_ms = times[i];
    }
    const auto flashes = flash::detect_full_frame_flashes(summaries, records, start, end, p);
    // A flash needs a frame before its first one, so no flash may start at 0.
    int32_t earliest = std::max(start, int32_t{1});
    for (const auto& f : flashes) {
        // Besides order, this ensures that summaries[first − 1] and summaries[after] exist for the
        // checks below.
        if (f.first < earliest || f.first >= std::min(end, n) || f.after <= f.first || f.after >= n) {
            fail("flash out of range or out of order");
        }
        // The next flash must start past this one's closing frame.
        earliest = f.after + 1;
        const auto& before = summaries[static_cast<size_t>(f.first - 1)];
        const auto& after = summaries[static_cast<size_t>(f.after)];
        if (!within(times[static_cast<size_t>(f.first)], times[static_cast<size_t>(f.after)], p.full_flash_max_run_ms)) {
            fail("run longer than the limit");
        }
        // Each frame of the run [first, after) is checked against the frames just before and just
        // after it.
        for (int32_t k = f.first; k < f.after; ++k) {
            const auto& run = summaries[static_cast<size_t>(k)];
            if (!flash::comparable(before, run) || !flash::comparable(after, run)) {
                fail("absent or odd frame in a flash");
            }
            if (f.kind == flash::FullFrameFlashKind::Return) {
                // A Return flash needs every run frame to depart from both surrounding frames by
                // at least the screen share.
                if (flash::departed_share(before, run, p.full_flash_departure) < p.full_flash_screen_share ||
                    flash::departed_share(after, run, p.full_flash_departure) < p.full_flash_screen_share) {
                    fail("run frame does not depart");
                }
            } else if (flash::uniform_share(run, p.full_flash_blank_tolerance) < p.full_flash_blank_share) {
                fail("run frame is not blank");
            }
        }
        if (f.kind == flash::FullFrameFlashKind::Return) {
            // The frames around a Return run must agree: the share not departed must reach the
            // agree share.
            if (1.0 - flash::departed_share(before, after, p.full_flash_departure) < p.full_flash_agree_share) {
                fail("frames around the run disagree");
            }
        } else if (flash::uniform_share(before, p.full_flash_blank_tolerance) >= p.full_flash_blank_share ||
                   flash::uniform_share(after, p.full_flash_blank_tolerance) >= p.full_flash_blank_share) {
            fail("frame around a blank run is blank");
        }
    }

    const auto change = flash::full_frame_change_series(summaries, p);
    if (change.size() != summaries.size() || (!change.empty() && change[0] != 0.0f)) {
        fail("change series of the wrong shape");
    }
    for (float c : change) {
        // The negated test also rejects NaN.
        if (!(c >= 0.0f && c <= 1.0f)) {
            fail("change outside 0 … 1");
        }
    }
    return 0;
}
