/*
 * Reads a video file frame by frame, writes each decoded frame as an image at the path the frame
 * directory gives for that index, and returns one record per frame with a label and a timestamp.
 * frame_rate takes options.fps when it is positive, otherwise the container's rate, otherwise 30.
 * An unopenable file yields an empty list.
 */
#include "app/video_source.hpp"

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "app/frame_image_writer.hpp"

namespace app {

namespace {

double frame_rate(const cv::VideoCapture& capture, const SourceOptions& options) {
    const double rate = options.fps > 0 ? options.fps : capture.get(cv::CAP_PROP_FPS);
    // Also catches a NaN rate reported by a damaged container.
    return rate > 0.001 ? rate : 30.0;
}

}  // namespace

flash::FrameList load_video_frames(const std::string& video_file, const SourceOptions& options,
                                   const FrameDirectory& frame_dir) {
    flash::FrameList frames;
    cv::VideoCapture capture(video_file);
    if (!capture.isOpened()) {
        return frames;
    }
    const double rate = frame_rate(capture, options);
    cv::Mat image;
    // Stops at the first failed read or empty frame, so the indices are dense and the timestamps
    // assume a constant rate.
    for (int32_t i = 0; capture.read(image) && !image.empty(); ++i) {
        flash::FrameRecord frame;
        frame.path = frame_dir.frame_path(i).string();
        frame.display_path = "video:frame=" + std::to_string(i);
        frame.index = i;
        // llround rounds halves away from zero.
        frame.timestamp_ms = static_cast<int64_t>(std::llround(i * 1000.0 / rate));
        write_frame_image(image, frame.path);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace app
