#include "sources/video_source.hpp"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "sources/frame_image_writer.hpp"
#include "sources/written_frame_gray.hpp"
#include "pass/pair_pipeline.hpp"
#include "scenes/scene_window_tests.hpp"
#include "pass/similarity_pass.hpp"

namespace app {

namespace {

double frame_rate(const cv::VideoCapture& capture, const SourceOptions& options) {
    const double rate = options.fps > 0 ? options.fps : capture.get(cv::CAP_PROP_FPS);
    // Also catches a NaN rate reported by a damaged container.
    return rate > 0.001 ? rate : 30.0;
}

int64_t video_frame_time(int32_t i, double rate) {
    // llround rounds halves away from zero.
    return static_cast<int64_t>(std::llround(i * 1000.0 / rate));
}

flash::FrameRecord video_frame_record(int32_t i, double rate, const FrameDirectory& frame_dir) {
    flash::FrameRecord frame;
    frame.path = frame_dir.frame_path(i).string();
    frame.display_path = "video:frame=" + std::to_string(i);
    frame.index = i;
    frame.timestamp_ms = video_frame_time(i, rate);
    return frame;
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
    for (int32_t i = 0; capture.read(image) && !image.empty(); ++i) {
        flash::FrameRecord frame = video_frame_record(i, rate, frame_dir);
        write_frame_image(image, frame.path);
        frames.push_back(std::move(frame));
    }
    return frames;
}

MeasuredVideo load_measured_video_frames(const std::string& video_file, const SourceOptions& options,
                                         const FrameDirectory& frame_dir, int32_t window, bool measure_drops) {
    MeasuredVideo out;
    cv::VideoCapture capture(video_file);
    if (!capture.isOpened()) {
        return out;
    }
    const double rate = frame_rate(capture, options);
    std::vector<cv::Size> sizes;

    // Called for 0, 1, 2, ... one at a time, so the capture and the frame list need no lock.
    const flash::FrameFeed feed = [&](int32_t i) -> std::optional<flash::FedFrame> {
        cv::Mat image;  // a fresh buffer: the write task of the previous frame may still read its own
        if (!capture.read(image) || image.empty()) {
            return std::nullopt;
        }
        flash::FrameRecord frame = video_frame_record(i, rate, frame_dir);
        flash::FedFrame fed;
        fed.gray = gray_of_written_frame(image);
        if (fed.gray.empty()) {
            // A frame the in-memory conversion does not cover: write it now and decode the
            // file, exactly as a later reader would.
            write_frame_image(image, frame.path);
            fed.gray = cv::imread(frame.path, cv::IMREAD_GRAYSCALE);
        } else {
            fed.side_task = [image, path = frame.path] { write_frame_image(image, path); };
        }
        sizes.push_back(fed.gray.size());
        out.frames.push_back(std::move(frame));
        return fed;
    };
    flash::PairPipelineSettings settings;
    settings.window = window;
    settings.ordered_feed = true;
    std::mutex drops_guard;
    flash::PairFollowUp follow_up;
    if (measure_drops) {
        // The timestamps of frames not decoded yet follow from the rate; the count is not known.
        const auto time_at = [rate](int32_t i) { return video_frame_time(i, rate); };
        follow_up = flash::record_drop_correlations(out.measured.drops, drops_guard, [time_at](int32_t later) {
            return flash::drop_check_reachable(later, time_at, -1);
        });
    }
    const std::vector<float> scores =
        flash::run_pair_pipeline(feed, flash::pair_similarity, {}, settings, follow_up);

    out.measured.shapes = flash::FrameShapes(out.frames.size());
    for (std::size_t i = 0; i < out.frames.size(); ++i) {
        out.frames[i].similarity = i < scores.size() && i > 0 ? scores[i] : 0.0f;
        out.measured.shapes.record(i, sizes[i]);
    }
    return out;
}

}  // namespace app
