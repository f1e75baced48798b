/*
 * Delivers a video's frames to the analysis one index at a time: plain decoded frames, or, for a
 * variable-rate recording, grid slots that map onto decoded frames. The constructor opens the
 * capture and fixes the timing. fetch then only decodes forward, and decoded_ tracks the decoder's
 * position so skip_to can grab past frames that no slot shows. Gray conversion, colour observation
 * and the PNG write are handed off as tasks that hold the image. open_images reads the written
 * files back when there is a frame directory, and otherwise a VideoReplay is given the same slot
 * map.
 */
#include "sources/video_feed.hpp"

#include <cmath>
#include <string>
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

// Runs work and turns any standard exception into InputError, while an InputError passes through
// with its own type and message.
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
    : video_file_(video_file), capture_(flash::open_video(video_file)), frame_dir_(frame_dir), colour_(colour) {
    // The capture's rate is asked for only when it opened; 0 lets time_video fall back to --fps,
    // or else to 30 frames per second.
    timing_ = time_video(video_file, capture_.isOpened() ? capture_.get(cv::CAP_PROP_FPS) : 0.0, options);
}

// At rate 30, frame 1 is at 1000/30 = 33.33 ms, so 33; at rate 24 it is at 41.67 ms, so 42.
int64_t VideoFeed::timestamp_of(int32_t i) const {
    // llround rounds halves away from zero.
    return static_cast<int64_t>(std::llround(i * 1000.0 / timing_.rate));
}

// A repeated slot decodes nothing. It points at the file of the last delivered frame (empty
// without a frame directory) and only tells the colour observer which slot repeats.
std::optional<flash::FedFrame> VideoFeed::repeat(int32_t slot) const {
    flash::FedFrame fed;
    fed.record.display_path = "video:frame=" + std::to_string(slot);
    fed.record.index = slot;
    fed.record.timestamp_ms = timestamp_of(slot);
    fed.record.path = last_path_;
    fed.repeats_previous = true;
    if (colour_ != nullptr) {
        colour_->observe_repeat(slot);
    }
    return fed;
}

// Decodes without converting the frames no slot shows, up to `frame`.
bool VideoFeed::skip_to(int32_t frame) {
    // Grabs only the gap: if frames 0 to 2 were read (decoded_ 3) and the slot shows frame 5,
    // frames 3 and 4 are grabbed and the read below takes frame 5. A failed grab means the stream
    // ended first.
    for (; decoded_ < frame; ++decoded_) {
        if (!capture_.grab()) {
            return false;
        }
    }
    return true;
}

std::optional<flash::FedFrame> VideoFeed::fetch(int32_t i, bool with_gray) {
    return as_input_error([&]() -> std::optional<flash::FedFrame> {
        // Without a grid, i is not checked: the next frame the decoder gives is labelled i.
        if (const std::optional<SlotGrid>& grid = timing_.grid) {
            // Past the last slot the feed ends, even if the video holds more frames.
            if (i >= grid->slots()) {
                return std::nullopt;
            }
            if (grid->repeats_previous(i)) {
                return repeat(i);
            }
            if (!capture_.isOpened() || !skip_to(grid->frame_of_slot[static_cast<std::size_t>(i)])) {
                return std::nullopt;
            }
        }
        cv::Mat image;  // a fresh buffer: the write task of the previous frame may still read its own
        if (!capture_.isOpened() || !capture_.read(image) || image.empty()) {
            return std::nullopt;
        }
        // Counts the frame just read, so the next skip_to starts after it.
        ++decoded_;
        flash::FedFrame fed;
        fed.record.display_path = "video:frame=" + std::to_string(i);
        fed.record.index = i;
        fed.record.timestamp_ms = timestamp_of(i);
        if (with_gray) {
            // Made on any core, so that the decoder moves on to the next frame at once; the
            // pass lets only a few decoded frames wait for this in colour.
            fed.make_gray = [image, colour = colour_, i] {
                // The task runs outside the outer as_input_error, so it wraps its own errors the
                // same way.
                return as_input_error([&] {
                    if (colour != nullptr) {
                        colour->observe(i, written_color(image));
                    }
                    return written_gray(image);
                });
            };
        } else if (colour_ != nullptr) {
            // Without a gray request, the colour is observed here, before fetch returns.
            colour_->observe(i, written_color(image));
        }
        if (frame_dir_ != nullptr) {
            fed.record.path = frame_dir_->frame_path(i).string();
            // Kept so that a later repeated slot can point at this frame's file.
            last_path_ = fed.record.path;
            fed.side_task = [image, path = fed.record.path] {
                as_input_error([&] { write_frame_image(image, path); });
            };
        }
        return fed;
    });
}

std::unique_ptr<flash::FrameImages> VideoFeed::open_images() const {
    // Written files are read back; otherwise the video is decoded again, through the slot map when
    // there is a grid.
    if (frame_dir_ != nullptr) {
        return std::make_unique<flash::FileImages>();
    }
    if (timing_.grid) {
        return std::make_unique<VideoReplay>(video_file_, timing_.grid->frame_of_slot);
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
        // Runs the write at once, so each file exists before the next frame is decoded.
        if (fed->side_task) {
            fed->side_task();
        }
        frames.push_back(std::move(fed->record));
    }
}

}  // namespace app
