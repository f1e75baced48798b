#include "sources/video_timing.hpp"

#include <stdexcept>

#include "sources/input_error.hpp"
#include "sources/stream_times.hpp"

namespace app {

namespace {

// Below this the container's rate counts as missing (also when it reports NaN).
constexpr double kLowestRate = 0.001;
constexpr double kFallbackRate = 30.0;

}  // namespace

VideoTiming time_video(const std::string& video_file, double container_rate, const SourceOptions& options) {
    const bool stated = container_rate > kLowestRate;
    VideoTiming timing;
    const double rate = options.fps > 0 ? options.fps : container_rate;
    timing.rate = rate > kLowestRate ? rate : kFallbackRate;
    const std::optional<StreamTimes> times = read_stream_times(video_file);
    if (!times) {
        return timing;
    }
    timing.stored_frames = static_cast<int32_t>(times->times_ms.size());
    timing.repeated = times->repeated;
    timing.went_back = times->went_back;
    // Constant rate is judged on the container's own rate: --fps only renames the times of
    // such a recording, as it always has.
    const double own_rate = stated ? container_rate : timing.rate;
    if (times->times_ms.size() < 2 || is_constant_rate(times->times_ms, own_rate)) {
        return timing;
    }
    timing.rate = analysis_rate(times->times_ms, stated ? container_rate : 0.0, options.fps);
    try {
        timing.grid = slot_grid(times->times_ms, timing.rate);
    } catch (const std::length_error& e) {
        throw InputError(video_file + ": " + e.what());
    }
    return timing;
}

}  // namespace app
