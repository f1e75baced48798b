#pragma once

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
    // counted from the first frame's time. Never decreasing: see `not_advancing`.
    std::vector<double> times_ms;
    // The container's average rate, as OpenCV reports it (0 when it has none).
    double average_rate = 0.0;
    // Frames stored without a time: each was put one interval of the average rate (of 30
    // frames per second when there is none) after the frame before it.
    int32_t untimed = 0;
    // Frames timed at or before the frame before them: each took that frame's time, so that
    // the later of the two is the one shown from then on.
    int32_t not_advancing = 0;
};

// The times of the first video stream of `file`, or nothing when FFmpeg cannot open the
// file or finds no video stream in it.
std::optional<StreamTimes> read_stream_times(const std::string& file);

// The times of frames stored at `raw_ms` (NaN: stored without a time), in decoding order,
// put into presentation order (`reordered`: the stream's pictures are shown in another
// order than they are stored, so the sorted times are the shown frames'), untimed frames
// and times that do not advance settled as StreamTimes describes, counted from the first.
StreamTimes settle_frame_times(const std::vector<double>& raw_ms, bool reordered, double average_rate);

}  // namespace app
