#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_lookup.hpp"
#include "report/run_record.hpp"

namespace report {

// Consecutive frames folded into one point of the timeline. A point of one frame has
// lo == hi; a wider one keeps the lowest and highest similarity, so a one-frame dip
// stays visible however long the recording.
struct TimelinePoint {
    double x0 = 0;  // position of the first and the last frame on the x axis
    double x1 = 0;
    int32_t first_frame = 0;
    int32_t last_frame = 0;
    double lo = 0;             // similarity range, three decimals
    double hi = 0;
    int32_t lowest_frame = 0;  // first frame of the lowest similarity
    std::vector<double> series_lo;  // per extra series; NaN when the point has no value
    std::vector<double> series_hi;
};

// The x axis is time relative to the recording's start when the timestamps rise from the
// first frame to the last, otherwise the frame's place.
class TimelineAxis {
public:
    TimelineAxis(const std::vector<TraceFrame>& frames, int64_t origin_ms);

    bool by_time() const { return by_time_; }
    double x_of_place(std::size_t place) const;
    double min() const { return min_; }
    double max() const { return max_; }
    // Position in [0, 1] along the axis.
    double fraction(double x) const;

private:
    const std::vector<TraceFrame>* frames_;
    int64_t origin_ms_;
    bool by_time_ = false;
    double min_ = 0;
    double max_ = 0;
};

// Folds the frames into at most `max_points` points of nearly equal numbers of frames.
std::vector<TimelinePoint> fold_timeline(const RunTrace& trace, const TimelineAxis& axis, std::size_t max_points);

// The data the page's script draws: axis, points, extra series, scenes and findings.
nlohmann::json timeline_json(const RunTrace& trace, const TimelineAxis& axis, const FrameLookup& lookup,
                             const std::vector<TimelinePoint>& points);

// Where a scene or a finding lies on the axis: from its first frame to its last (for a
// scene, to the first frame after it, so that adjacent scenes meet); nothing when it holds
// no frame of the run.
struct AxisSpan {
    double x0 = 0;
    double x1 = 0;
};
std::optional<AxisSpan> scene_span(const Scene& scene, const RunTrace& trace, const TimelineAxis& axis,
                                   const FrameLookup& lookup);
std::optional<AxisSpan> finding_span(const Finding& finding, const RunTrace& trace, const TimelineAxis& axis,
                                     const FrameLookup& lookup);

}  // namespace report
