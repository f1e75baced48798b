#include "sources/video_feed.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include <opencv2/core.hpp>

#include "flash/open_video.hpp"
#include "sources/frame_image_writer.hpp"
#include "sources/frame_pictures.hpp"
#include "sources/input_error.hpp"
#include "sources/video_replay.hpp"

namespace app {

namespace {

// Below this the container's rate is taken for missing (also when it reports NaN).
constexpr double kLowestRate = 0.001;
constexpr double kFallbackRate = 30.0;

double frame_rate(const cv::VideoCapture& capture, const SourceOptions& options) {
    const double rate = options.fps > 0 ? options.fps : capture.get(cv::CAP_PROP_FPS);
    return rate > kLowestRate ? rate : kFallbackRate;
}

template <typename Work>
auto as_input_error(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const InputError&) {
        throw;
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
}

}  // namespace

VideoFeed::VideoFeed(const std::string& video_file, const SourceOptions& options, const FrameDirectory* frame_dir,
                     flash::ColourObserver* colour)
    : video_file_(video_file), capture_(flash::open_video(video_file)), rate_(kFallbackRate), frame_dir_(frame_dir),
      colour_(colour) {
    if (capture_.isOpened()) {
        rate_ = frame_rate(capture_, options);
    }
}

int64_t VideoFeed::timestamp_of(int32_t i) const {
    // llround rounds halves away from zero.
    return static_cast<int64_t>(std::llround(i * 1000.0 / rate_));
}

std::optional<flash::FedFrame> VideoFeed::fetch(int32_t i, bool with_gray) {
    return as_input_error([&]() -> std::optional<flash::FedFrame> {
        cv::Mat image;  // a fresh buffer: the write task of the previous frame may still read its own
        if (!capture_.isOpened() || !capture_.read(image) || image.empty()) {
            return std::nullopt;
        }
        flash::FedFrame fed;
        fed.record.display_path = "video:frame=" + std::to_string(i);
        fed.record.index = i;
        fed.record.timestamp_ms = timestamp_of(i);
        if (with_gray) {
            // Made on any core, so that the decoder moves on to the next frame at once; the
            // pass lets only a few decoded frames wait for this in colour.
            fed.make_gray = [image, colour = colour_, i] {
                return as_input_error([&] {
                    if (colour != nullptr) {
                        colour->observe(i, written_color(image));
                    }
                    return written_gray(image);
                });
            };
        } else if (colour_ != nullptr) {
            colour_->observe(i, written_color(image));
        }
        if (frame_dir_ != nullptr) {
            fed.record.path = frame_dir_->frame_path(i).string();
            fed.side_task = [image, path = fed.record.path] {
                as_input_error([&] { write_frame_image(image, path); });
            };
        }
        return fed;
    });
}

std::unique_ptr<flash::FrameImages> VideoFeed::open_images() const {
    if (frame_dir_ != nullptr) {
        return std::make_unique<flash::FileImages>();
    }
    return std::make_unique<VideoReplay>(video_file_);
}

flash::FrameList load_video_frames(const std::string& video_file, const SourceOptions& options,
                                   const FrameDirectory& frame_dir) {
    VideoFeed feed(video_file, options, &frame_dir);
    flash::FrameList frames;
    for (int32_t i = 0;; ++i) {
        std::optional<flash::FedFrame> fed = feed.fetch(i, false);
        if (!fed) {
            return frames;
        }
        fed->side_task();
        frames.push_back(std::move(fed->record));
    }
}

}  // namespace app
