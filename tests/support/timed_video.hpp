#pragma once

// Videos whose every frame carries a presentation time of the test's choosing, as a phone's
// screen recorder writes them (a frame only when the screen changes), and broken ones: a
// time repeated or going backwards, a frame without a time. Written with FFmpeg's own
// libraries, losslessly, so that every decoded picture is the BGR frame given, bit for bit,
// whichever frames come before it: a constant-rate recording and its variable-rate twin
// decode to the same pictures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace testing_support {

// What the extension of a timed video's path chooses, and how each container stores it:
//  ".mp4"  H.264 (libx264rgb, lossless: qp 0, no B-frames), times in 1/90000 s (1/1000 s
//          for spans that 32-bit sample durations cannot hold). Every sample has a duration,
//          the last one's given by TimedVideoOptions. A first time that is not a whole
//          millisecond loses its fraction (the edit list keeps milliseconds): every time
//          moves by it, the times from the first frame stay.
//  ".mkv"  FFV1 (lossless), times in milliseconds, Matroska's time base (rounded to the
//          nearest one). FFmpeg's muxer writes no duration for a video frame.
//  ".ts"   MPEG-TS, H.264 as in ".mp4", times in 1/90000 s, without durations. The only one
//          of the three that can leave a frame without a time.
enum class TimedContainer { mp4, matroska, mpegts };
TimedContainer timed_container_of(const std::filesystem::path& path);

struct TimedVideoOptions {
    // The frame rate the file declares: Matroska's default duration (from which FFmpeg
    // reads the stream's average rate) and H.264's own timing information. 0 declares
    // none (an MP4's average rate is always its frame count over its duration).
    double declared_rate = 0;
    // The last frame's duration in ms: an MP4's last sample's; 0 gives one interval of the
    // declared rate (of 30 a second when none declared). An MP4 needs one: a last sample
    // without a duration lies outside its edit list, and FFmpeg does not decode it. The
    // other containers store none.
    double last_duration_ms = 0;
    // Frames whose packet carries no presentation (nor decoding) time: MPEG-TS only, whose
    // PES headers may leave it out.
    std::vector<std::size_t> untimed_frames;
};

// Writes `frames` (BGR or gray, all of one size) with the presentation times `times_ms`
// (one a frame, in decoding order, which is the order of the frames: no B-frames). Times
// may repeat or go backwards: the decoding times are then made up, strictly increasing and
// never after a presentation time (an MP4 needs both), and must not fall below 0. Throws
// std::runtime_error (which fails the test) when FFmpeg refuses anything.
void write_timed_video(const std::filesystem::path& path, const std::vector<cv::Mat>& frames,
                       const std::vector<double>& times_ms, const TimedVideoOptions& options = {});

// Times i * 1000 / rate of `count` frames.
std::vector<double> constant_rate_times(std::size_t count, double rate);

// The frames as a constant-rate recording, as a recorder (or `ffmpeg -r rate`) writes one:
// times i * 1000 / rate, the rate declared, the last frame lasting one interval.
void write_constant_rate_video(const std::filesystem::path& path, const std::vector<cv::Mat>& frames, double rate);

// The variable-rate twin of a constant-rate recording of `frames` at `rate`: frame i is
// dropped when it is bit-identical to frame i - 1, except the last frame, which is always
// kept; a kept frame keeps its time i * 1000 / rate, plus a jitter drawn uniformly from
// [-jitter_ms, jitter_ms] (by the Mersenne Twister seeded with `seed`, the same on every
// machine), plus jitter_ms so that no time is below 0 (times count from the first frame).
struct TimedFrames {
    std::vector<cv::Mat> frames;
    std::vector<double> times_ms;
    std::vector<std::size_t> kept;  // the index in the constant-rate recording of each frame
};
TimedFrames vfr_twin(const std::vector<cv::Mat>& frames, double rate, double jitter_ms = 0, uint32_t seed = 1);

// What ffprobe reads of a video's frames, in the order it decodes them: each frame's
// presentation time and the decoding time of its packet, in ms (empty for "N/A").
struct ProbedFrame {
    std::optional<double> pts_ms;
    std::optional<double> pkt_dts_ms;
};
std::vector<ProbedFrame> probe_frames(const std::filesystem::path& video);

// Every frame cv::VideoCapture (FFmpeg backend) decodes, in BGR.
std::vector<cv::Mat> decode_frames(const std::filesystem::path& video);

// Whether two pictures are the same size, type and bytes.
bool same_picture(const cv::Mat& a, const cv::Mat& b);

}  // namespace testing_support
