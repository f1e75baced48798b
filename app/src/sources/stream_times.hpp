#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The presentation times of a video's frames as its container stores them, read by FFmpeg's
// demuxer without decoding a picture. OpenCV reports no reliable time per frame (its
// position property reads 0 for the last frames of some files), and a recorder that writes
// a frame only when the screen changes puts its frames at times the average rate does not
// tell.
struct StreamTimes {
    // One time per frame, in the order the decoder gives the frames (presentation order),
    // counted from the first frame's time. Never decreasing: see below.
    std::vector<double> times_ms;
    // The container's average rate, as OpenCV reports it (0 when it has none).
    double average_rate = 0.0;
    // Frames stored without a time: each was put one interval after the frame before it.
    // The interval is the shortest typical step between frames stored one after the other
    // (the tenth percentile); without two timed frames in a row, one interval of the
    // average rate, or of 30 frames per second when there is none.
    int32_t untimed = 0;
    // Frames timed exactly as the frame before them: the later of the two is the one shown
    // from that time on.
    int32_t repeated = 0;
    // Times that go back (files joined together, a clock that was reset): the frame there
    // and every frame after it were moved on to follow one interval after the frame before,
    // keeping their own spacing.
    int32_t went_back = 0;
};

// The times of the first video stream of `file`, or nothing when FFmpeg cannot open the
// file or finds no video stream in it.
std::optional<StreamTimes> read_stream_times(const std::string& file);

// The times of frames stored at `raw_ms` (NaN: stored without a time), in decoding order,
// put into presentation order (`reordered`: the codec shows its pictures in another order
// than it stores them, each within a few frames of where it is stored; `restarts`: the
// places where the decoding clock went back, each beginning a stretch that is put in order
// on its own), untimed frames, repeated times and times that go back settled as
// StreamTimes describes, counted from the first.
StreamTimes settle_frame_times(const std::vector<double>& raw_ms, bool reordered, double average_rate,
                               const std::vector<std::size_t>& restarts = {});

}  // namespace app
