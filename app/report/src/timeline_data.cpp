/*
 * Turns a run trace into the data that the report page's timeline script draws. TimelineAxis maps
 * a frame's place in trace.frames to an x value, either milliseconds from an origin or the place
 * itself, and keeps the axis range. fold_timeline groups frames into points that hold similarity
 * and per-series ranges, and scene_span and finding_span map frame ranges to x spans through the
 * FrameLookup. timeline_json packs all of these into one JSON object of parallel arrays. The axis
 * keeps a pointer to the frames vector, so that vector must outlive it.
 */
#include "timeline_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace report {

namespace {

using nlohmann::json;

// Start value of a series range; it stays NaN when a point holds no finite value of that series.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// For example, 0.98765 becomes 987.65, which rounds to 988 and then to 0.988, so frames that
// differ only past the third decimal compare as equal.
double three_decimals(float similarity) {
    return std::round(static_cast<double>(similarity) * 1000.0) / 1000.0;
}

}  // namespace

TimelineAxis::TimelineAxis(const std::vector<TraceFrame>& frames, int64_t origin_ms)
    : frames_(&frames), origin_ms_(origin_ms) {
    // With no frames the axis stays in frame mode with min and max 0, and fraction then always
    // returns 0.
    if (frames.empty()) {
        return;
    }
    // Only the first and last timestamps choose the mode, and equal end timestamps fall back to
    // places. This must be set before the x_of_place calls below, which read it.
    by_time_ = frames.back().timestamp_ms > frames.front().timestamp_ms;
    // In frame mode places rise, so 0 and n - 1 are already the bounds and no scan is needed.
    min_ = x_of_place(0);
    max_ = x_of_place(frames.size() - 1);
    if (by_time_) {
        // Timestamps need not rise everywhere; the axis covers every frame.
        for (std::size_t p = 0; p < frames.size(); ++p) {
            min_ = std::min(min_, x_of_place(p));
            max_ = std::max(max_, x_of_place(p));
        }
    }
}

// place must be below the size of the frames vector and is not checked. For example, timestamp
// 5200 with origin 5000 gives 200 in time mode, and place 7 gives 7 in frame mode.
double TimelineAxis::x_of_place(std::size_t place) const {
    if (by_time_) {
        return static_cast<double>((*frames_)[place].timestamp_ms - origin_ms_);
    }
    return static_cast<double>(place);
}

double TimelineAxis::fraction(double x) const {
    // A single frame or a constant axis has no width, and returning 0 avoids dividing by zero.
    if (max_ <= min_) {
        return 0.0;
    }
    // For example, min 0, max 2000 and x 500 give 0.25; x values outside the range are clamped to
    // 0 or 1.
    return std::clamp((x - min_) / (max_ - min_), 0.0, 1.0);
}

std::vector<TimelinePoint> fold_timeline(const RunTrace& trace, const TimelineAxis& axis, std::size_t max_points) {
    const std::size_t n = trace.frames.size();
    // At least one point is asked for and never more points than frames, so every point holds a
    // frame; an empty trace gives no points.
    const std::size_t count = std::min(n, std::max<std::size_t>(max_points, 1));
    std::vector<TimelinePoint> points;
    points.reserve(count);
    for (std::size_t b = 0; b < count; ++b) {
        // Integer division spreads the remainder over the points: n = 10 and count = 3 give places
        // [0,3), [3,6) and [6,10).
        const std::size_t first = b * n / count;
        const std::size_t end = (b + 1) * n / count;
        TimelinePoint pt;
        pt.x0 = axis.x_of_place(first);
        pt.x1 = axis.x_of_place(end - 1);
        pt.first_frame = trace.frames[first].index;
        pt.last_frame = trace.frames[end - 1].index;
        pt.lo = pt.hi = three_decimals(trace.frames[first].similarity);
        pt.lowest_frame = pt.first_frame;
        for (std::size_t p = first + 1; p < end; ++p) {
            const double s = three_decimals(trace.frames[p].similarity);
            // The strict comparison keeps the earliest frame among equal rounded lowest values.
            if (s < pt.lo) {
                pt.lo = s;
                pt.lowest_frame = trace.frames[p].index;
            }
            pt.hi = std::max(pt.hi, s);
        }
        for (const Series& series : trace.series) {
            double lo = kNone;
            double hi = kNone;
            for (std::size_t p = first; p < end; ++p) {
                // series.values is indexed by place in trace.frames and must hold at least n
                // values.
                const double v = series.values[p];
                // NaN and infinite values are left out; a point where every value is left out
                // keeps NaN at both ends.
                if (!std::isfinite(v)) {
                    continue;
                }
                lo = std::isnan(lo) ? v : std::min(lo, v);
                hi = std::isnan(hi) ? v : std::max(hi, v);
            }
            pt.series_lo.push_back(lo);
            pt.series_hi.push_back(hi);
        }
        points.push_back(std::move(pt));
    }
    return points;
}

std::optional<AxisSpan> scene_span(const Scene& scene, const RunTrace& trace, const TimelineAxis& axis,
                                   const FrameLookup& lookup) {
    const std::size_t n = trace.frames.size();
    const std::size_t first = place_at_or_after(trace.frames, lookup, scene.start);
    const std::size_t after = place_at_or_after(trace.frames, lookup, scene.end);
    // There is no span when no frame lies at or after the scene's start, or when the place found
    // for its end is not past the first place.
    if (first >= n || after <= first) {
        return std::nullopt;
    }
    // The span ends on the frame found for scene.end rather than the frame before it. When that
    // search runs past the last frame, the run's last frame closes the span.
    const std::size_t last = after < n ? after : n - 1;
    return AxisSpan{axis.x_of_place(first), axis.x_of_place(last)};
}

std::optional<AxisSpan> finding_span(const Finding& finding, const RunTrace& trace, const TimelineAxis& axis,
                                     const FrameLookup& lookup) {
    const std::size_t n = trace.frames.size();
    const std::size_t first = place_at_or_after(trace.frames, lookup, finding.start_frame);
    const auto last = place_at_or_before(trace.frames, lookup, finding.end_frame);
    // The span is empty when the start lies past every frame, when no frame lies at or before the
    // end, or when the two searches cross because no frame lies between them.
    if (first >= n || !last || *last < first) {
        return std::nullopt;
    }
    return AxisSpan{axis.x_of_place(first), axis.x_of_place(*last)};
}

json timeline_json(const RunTrace& trace, const TimelineAxis& axis, const FrameLookup& lookup,
                   const std::vector<TimelinePoint>& points) {
    json x0 = json::array(), x1 = json::array(), f0 = json::array(), f1 = json::array();
    json lo = json::array(), hi = json::array(), lowest = json::array();
    // Each property of a point goes into its own array, so index i of x0, x1, first, last, lo, hi
    // and lowest all describe point i.
    for (const TimelinePoint& p : points) {
        x0.push_back(p.x0);
        x1.push_back(p.x1);
        f0.push_back(p.first_frame);
        f1.push_back(p.last_frame);
        lo.push_back(p.lo);
        hi.push_back(p.hi);
        lowest.push_back(p.lowest_frame);
    }
    json series = json::array();
    // series_lo and series_hi are indexed by series position, which lines up when the points come
    // from fold_timeline on this same trace.
    for (std::size_t s = 0; s < trace.series.size(); ++s) {
        json slo = json::array(), shi = json::array();
        for (const TimelinePoint& p : points) {
            // NaN is written as null.
            slo.push_back(p.series_lo[s]);
            shi.push_back(p.series_hi[s]);
        }
        series.push_back({{"name", trace.series[s].name}, {"lo", std::move(slo)}, {"hi", std::move(shi)}});
    }
    json scenes = json::array();
    for (std::size_t s = 0; s < trace.scenes.size(); ++s) {
        const Scene& sc = trace.scenes[s];
        // Scenes without frames are dropped, but index keeps each scene's position in
        // trace.scenes, so gaps show where a scene was left out.
        if (const auto span = scene_span(sc, trace, axis, lookup)) {
            scenes.push_back({{"index", s}, {"kind", sc.kind}, {"start", sc.start}, {"end", sc.end},
                              {"x0", span->x0}, {"x1", span->x1}});
        }
    }
    json findings = json::array();
    for (std::size_t i = 0; i < trace.findings.size(); ++i) {
        if (const auto span = finding_span(trace.findings[i], trace, axis, lookup)) {
            // Findings are numbered from 1 by their position in trace.findings, and a dropped
            // finding leaves its number unused.
            findings.push_back({{"number", i + 1}, {"x0", span->x0}, {"x1", span->x1}});
        }
    }
    // axis tells the script whether the x values are milliseconds from the origin or frame places.
    return {{"axis", axis.by_time() ? "time" : "frame"},
            {"min", axis.min()},
            {"max", axis.max()},
            {"x0", std::move(x0)},
            {"x1", std::move(x1)},
            {"first", std::move(f0)},
            {"last", std::move(f1)},
            {"lo", std::move(lo)},
            {"hi", std::move(hi)},
            {"lowest", std::move(lowest)},
            {"series", std::move(series)},
            {"scenes", std::move(scenes)},
            {"findings", std::move(findings)}};
}

}  // namespace report
