/*
 * Draws the photosensitivity rate charts as inline SVG strings. flash_rate_chart and
 * transition_rate_chart both hand their per-frame counts, count lines and shaded windows to
 * rate_chart. rate_chart lays a count grid, the shades, the lines, one step polyline per kind and
 * the axis labels over a fixed 1000 by 200 drawing. Horizontal positions come from the
 * TimelineAxis. Vertical ones come from a top count that leaves room above every line and the
 * highest count.
 */
#include "flash_rate_chart.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "value_text.hpp"

namespace report {

namespace {

// The drawing's own coordinates; it scales to the page's width.
constexpr double kWidth = 1000;
constexpr double kHeight = 200;
// With these margins the plot spans x 40 to 988 and y 12 to 170, a 948 by 158 area.
constexpr double kLeft = 40;
constexpr double kRight = 12;
constexpr double kTop = 12;
constexpr double kBottom = 30;
constexpr int kLimit = 3;

// Coordinates are written with one decimal, so 12.345 becomes "12.3", which keeps the markup
// short.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A step line through the per-frame counts, folded into at most `max_points` steps.
std::string step_line(const std::vector<int32_t>& per_second, const TimelineAxis& axis, std::size_t frames,
                      std::size_t max_points, double top_count) {
    const std::size_t n = std::min(frames, per_second.size());
    if (n == 0) {
        return {};
    }
    // Capping steps at n keeps every bucket non-empty, and a max_points of 0 is treated as 1.
    const std::size_t steps = std::min(n, std::max<std::size_t>(max_points, 1));
    const double plot_w = kWidth - kLeft - kRight;
    const double plot_h = kHeight - kTop - kBottom;
    const auto x_at = [&](std::size_t place) {
        // With fewer than two frames a single frame is put in the middle of the plot instead of
        // being placed by the axis.
        return kLeft + (n < 2 ? 0.5 : axis.fraction(axis.x_of_place(place))) * plot_w;
    };
    std::string points;
    for (std::size_t b = 0; b < steps; ++b) {
        // Bucket b covers places b*n/steps up to (b+1)*n/steps. With n 5 and 2 steps the buckets
        // are [0,2) and [2,5), so each frame falls in exactly one bucket.
        const std::size_t first = b * n / steps;
        const std::size_t end = (b + 1) * n / steps;
        int32_t most = 0;
        for (std::size_t p = first; p < end; ++p) {
            most = std::max(most, per_second[p]);
        }
        // Each bucket is drawn at its highest count so a short spike stays visible. Counts above
        // top_count are clamped to the plot's top.
        const double y = kTop + plot_h - std::min(most / top_count, 1.0) * plot_h;
        const double x0 = x_at(first);
        // The last bucket reaches the plot's right edge, and every other one ends where the next
        // begins, giving one horizontal step per bucket.
        const double x1 = end < n ? x_at(end) : kLeft + plot_w;
        points += number(x0) + "," + number(y) + " " + number(x1) + "," + number(y) + " ";
    }
    return points;
}

// A line across the chart at `count`, labelled.
struct CountLine {
    int count;
    std::string css;
    std::string label;
};

// A stretch of the recording shaded on the chart.
struct Shade {
    double x0;
    double x1;
    std::string css;
};

std::string rate_chart(const std::vector<int32_t>& general, const std::vector<int32_t>& red, int32_t most,
                       const std::vector<CountLine>& lines, const std::vector<Shade>& shades, const std::string& aria,
                       const TimelineAxis& axis, std::size_t frames, std::size_t max_points) {
    int highest_line = 0;
    for (const CountLine& l : lines) {
        highest_line = std::max(highest_line, l.count);
    }
    // The top leaves two counts above the highest line and one above the highest count. With lines
    // at 4 and 6 and at most 9 transitions, top_count is max(8, 10) = 10.
    const double top_count = std::max(highest_line + 2, most + 1);
    const double plot_h = kHeight - kTop - kBottom;
    const double plot_w = kWidth - kLeft - kRight;
    const auto y_of = [&](double count) { return kTop + plot_h - count / top_count * plot_h; };
    std::string svg = "<svg class=\"rate-chart\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
                      "\" role=\"img\" aria-label=\"" + aria + "\">";
    // Count grid and labels.
    const int step = top_count > 12 ? 5 : top_count > 6 ? 2 : 1;
    // Grid spacing grows with the top. With top_count 10 the step is 2, giving ticks at 0, 2, 4,
    // 6, 8 and 10.
    for (int c = 0; c <= static_cast<int>(top_count); c += step) {
        const std::string y = number(y_of(c));
        svg += "<line class=\"grid\" x1=\"" + number(kLeft) + "\" y1=\"" + y + "\" x2=\"" + number(kWidth - kRight) +
               "\" y2=\"" + y + "\"/><text class=\"tick\" x=\"" + number(kLeft - 6) + "\" y=\"" + y + "\">" +
               std::to_string(c) + "</text>";
    }
    // Shades are drawn before the count lines and rate lines, so those paint over them.
    for (const Shade& s : shades) {
        const double x0 = kLeft + axis.fraction(s.x0) * plot_w;
        const double x1 = kLeft + axis.fraction(s.x1) * plot_w;
        // A window of one frame still shows, two units wide.
        svg += "<rect class=\"band " + s.css + "\" x=\"" + number(x0) + "\" y=\"" + number(kTop) + "\" width=\"" +
               number(std::max(x1 - x0, 2.0)) + "\" height=\"" + number(plot_h) + "\"/>";
    }
    for (const CountLine& l : lines) {
        const std::string limit_y = number(y_of(l.count));
        svg += "<line class=\"" + l.css + "\" x1=\"" + number(kLeft) + "\" y1=\"" + limit_y + "\" x2=\"" +
               number(kWidth - kRight) + "\" y2=\"" + limit_y + "\"/><text class=\"limit-label\" x=\"" +
               number(kWidth - kRight - 4) + "\" y=\"" + number(y_of(l.count) - 5) + "\">" + l.label + "</text>";
    }
    svg += "<polyline class=\"rate rate-general\" points=\"" +
           step_line(general, axis, frames, max_points, top_count) + "\"/>";
    svg += "<polyline class=\"rate rate-red\" points=\"" + step_line(red, axis, frames, max_points, top_count) +
           "\"/>";
    // The x axis: start and end of the recording.
    const std::string axis_y = number(kHeight - kBottom);
    svg += "<line class=\"axis\" x1=\"" + number(kLeft) + "\" y1=\"" + axis_y + "\" x2=\"" + number(kWidth - kRight) +
           "\" y2=\"" + axis_y + "\"/>";
    const auto x_label = [&](double x) {
        // The axis ends are labelled through format_time when the axis runs by time, otherwise as
        // frame numbers, both truncated to whole units.
        return axis.by_time() ? format_time(static_cast<int64_t>(x)) : "frame " + std::to_string(static_cast<int64_t>(x));
    };
    svg += "<text class=\"x-label\" x=\"" + number(kLeft) + "\" y=\"" + number(kHeight - 10) + "\">" +
           x_label(axis.min()) + "</text><text class=\"x-label end\" x=\"" + number(kWidth - kRight) + "\" y=\"" +
           number(kHeight - 10) + "\">" + x_label(axis.max()) + "</text>";
    svg += "</svg>";
    return svg;
}

// Where a window lies on the axis: from its first frame to its last; nothing when no
// frame of the run lies in it.
std::optional<Shade> shade_of(const TransitionWindow& w, const std::vector<TraceFrame>& frames,
                              const TimelineAxis& axis, const std::string& css) {
    // Every frame is scanned because windows are given by time, not by frame index. first keeps
    // the earliest match and last the latest.
    std::optional<std::size_t> first, last;
    for (std::size_t p = 0; p < frames.size(); ++p) {
        if (frames[p].timestamp_ms >= w.start_time_ms && frames[p].timestamp_ms <= w.end_time_ms) {
            first = first ? *first : p;
            last = p;
        }
    }
    if (!first) {
        return std::nullopt;
    }
    return Shade{axis.x_of_place(*first), axis.x_of_place(*last), css};
}

}  // namespace

std::string flash_rate_chart(const PhotosensitivityCheck& check, const TimelineAxis& axis, std::size_t frames,
                             std::size_t max_points) {
    // General and red counts share one chart, so its top must fit the larger of the two maxima.
    return rate_chart(check.general.per_second, check.red.per_second,
                      std::max(check.general.max_per_second, check.red.max_per_second),
                      {{kLimit, "limit", "limit: 3 per second"}}, {},
                      "Flashes per second over the recording, general and red, with the limit of three", axis, frames,
                      max_points);
}

std::string transition_rate_chart(const BroadcastCheck& check, const TimelineAxis& axis,
                                  const std::vector<TraceFrame>& frames, std::size_t max_points) {
    std::vector<Shade> shades;
    // General and red windows of all three bands go into one list of shades. A window that
    // contains no frame adds nothing.
    for (const TransitionCount* count : {&check.general, &check.red}) {
        for (const auto& [band, css] : {std::pair{&TransitionCount::warning_windows, "band-warning"},
                                        std::pair{&TransitionCount::extended_windows, "band-extended"},
                                        std::pair{&TransitionCount::failing_windows, "band-fail"}}) {
            for (const TransitionWindow& w : count->*band) {
                if (const std::optional<Shade> s = shade_of(w, frames, axis, css)) {
                    shades.push_back(*s);
                }
            }
        }
    }
    // The warning line at 4 and the limit at 6 lift top_count to at least 8.
    return rate_chart(check.general.per_second, check.red.per_second,
                      std::max(check.general.max_per_second, check.red.max_per_second),
                      {{4, "limit limit-warning", "warning: 4 per second"}, {6, "limit", "limit: 6 per second"}},
                      shades,
                      "Transitions per second over the recording, general and red, with the warning at four, the "
                      "limit of six and the windows of each band",
                      axis, frames.size(), max_points);
}

}  // namespace report
