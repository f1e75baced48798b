#include "sources/stream_times.hpp"

#include "sources/slot_grid.hpp"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace app {

namespace {

// Used for an untimed frame when the container states no rate.
constexpr double kFallbackRate = 30.0;
// Pictures a reordering codec shows at most this many places from where it stores them
// (H.264 allows 16 reference frames).
constexpr std::size_t kReorderWindow = 16;

struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

double rate_of(AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0; }

// The stream OpenCV's FFmpeg reader decodes: the first video stream that is not a cover
// picture.
int video_stream_of(const AVFormatContext& context) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& s = *context.streams[i];
        if (s.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// `times` sorted within a window of `window` + 1 places, as a decoder that holds back
// `window` pictures hands them out.
std::vector<double> sorted_within(const std::vector<double>& times, std::size_t window) {
    std::vector<double> out;
    out.reserve(times.size());
    std::priority_queue<double, std::vector<double>, std::greater<>> held;
    for (const double t : times) {
        held.push(t);
        if (held.size() > window) {
            out.push_back(held.top());
            held.pop();
        }
    }
    for (; !held.empty(); held.pop()) {
        out.push_back(held.top());
    }
    return out;
}

// The step an untimed frame or a clock that went back is given: the shortest typical
// step, which keeps a recording on its own grid where the average rate would not (a
// variable-rate file's average says little); without one, an interval of the average rate.
double typical_interval(const std::vector<double>& times_ms, double average_rate) {
    return shortest_typical_step(times_ms).value_or(1000.0 / (average_rate > 0.001 ? average_rate : kFallbackRate));
}

}  // namespace

StreamTimes settle_frame_times(const std::vector<double>& raw_ms, bool reordered, double average_rate,
                               const std::vector<std::size_t>& restarts) {
    StreamTimes out;
    out.average_rate = average_rate;
    const double interval = typical_interval(raw_ms, average_rate);
    std::vector<double> stored;
    stored.reserve(raw_ms.size());
    for (const double t : raw_ms) {
        if (std::isfinite(t)) {
            stored.push_back(t);
        } else {
            ++out.untimed;
            stored.push_back(stored.empty() ? 0.0 : stored.back() + interval);
        }
    }
    std::vector<double> shown;
    shown.reserve(stored.size());
    // Each stretch of one decoding clock is put in order on its own: sorting across the
    // point where the clock went back would mix the stretches.
    std::vector<std::size_t> bounds = restarts;
    bounds.push_back(stored.size());
    std::size_t from = 0;
    for (const std::size_t to : bounds) {
        if (to <= from || to > stored.size()) {
            continue;
        }
        const std::vector<double> stretch(stored.begin() + static_cast<std::ptrdiff_t>(from),
                                          stored.begin() + static_cast<std::ptrdiff_t>(to));
        std::vector<double> in_order = stretch;
        if (reordered) {
            // A decoder hands out the earliest of the pictures it holds back. The MP4 reader
            // guesses that a stream reorders from its times alone, so a clock that went back
            // looks like reordering there: reordered pictures have times of their own, so
            // where sorting leaves two frames at one time or fails to put them in order, the
            // stretch is taken in its stored order.
            std::vector<double> sorted = sorted_within(stretch, kReorderWindow);
            if (std::adjacent_find(sorted.begin(), sorted.end(), std::greater_equal<>()) == sorted.end()) {
                in_order = std::move(sorted);
            }
        }
        shown.insert(shown.end(), in_order.begin(), in_order.end());
        from = to;
    }
    // Steps between frames in the order they are shown: a reordering codec's stored order
    // has steps of two and three intervals.
    const double step = typical_interval(shown, average_rate);
    double shift = 0.0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i] += shift;
        if (i == 0) {
            continue;
        }
        if (shown[i] < shown[i - 1]) {
            ++out.went_back;
            shift += shown[i - 1] + step - shown[i];
            shown[i] = shown[i - 1] + step;
        } else if (shown[i] == shown[i - 1]) {
            ++out.repeated;
        }
    }
    const double origin = shown.empty() ? 0.0 : shown.front();
    for (double& t : shown) {
        t -= origin;
    }
    out.times_ms = std::move(shown);
    return out;
}

std::optional<StreamTimes> read_stream_times(const std::string& file) {
    // The reader's own complaints about a damaged file are not the run's messages.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<AVFormatContext, CloseInput> context(raw);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const int stream = video_stream_of(*context);
    if (stream < 0) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        context->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVStream& video = *context->streams[stream];
    const double tick_ms = 1000.0 * av_q2d(video.time_base);
    const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    if (!packet) {
        return std::nullopt;
    }
    std::vector<double> raw_ms;
    std::vector<std::size_t> restarts;  // where the decoding clock went back
    int64_t last_dts = AV_NOPTS_VALUE;
    bool shown_before_decoded = false;
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        // A packet the container marks for discarding (before an edit list's start) gives
        // no frame the decoder hands out.
        if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
            raw_ms.push_back(packet->pts == AV_NOPTS_VALUE ? std::nan("")
                                                           : static_cast<double>(packet->pts) * tick_ms);
            shown_before_decoded = shown_before_decoded || (packet->pts != AV_NOPTS_VALUE &&
                                                            packet->dts != AV_NOPTS_VALUE && packet->pts < packet->dts);
            if (packet->dts != AV_NOPTS_VALUE) {
                if (last_dts != AV_NOPTS_VALUE && packet->dts < last_dts) {
                    restarts.push_back(raw_ms.size() - 1);
                }
                last_dts = packet->dts;
            }
        }
        av_packet_unref(packet.get());
    }
    // A reordered picture is never shown before it is decoded: a time before its decoding
    // time is a clock that went back.
    const bool reordered = video.codecpar->video_delay > 0 && !shown_before_decoded;
    // The rate OpenCV reports: the average rate, else the guessed base rate.
    const double average = rate_of(video.avg_frame_rate);
    return settle_frame_times(raw_ms, reordered, average > 0.0 ? average : rate_of(video.r_frame_rate), restarts);
}

}  // namespace app
