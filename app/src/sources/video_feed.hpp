#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/videoio.hpp>

#include "flash/frame_feed.hpp"
#include "flash/frame_record.hpp"
#include "sources/frame_directory.hpp"
#include "sources/source_options.hpp"
#include "sources/video_timing.hpp"

namespace app {

// The frames of a video, decoded in order as the analysis asks for them. Frame i is
// labelled "video:frame=<i>"; timestamps follow from --fps when above 0, else the
// container's rate, else 30 frames per second. A video that does not open gives no
// frames. A frame that cannot be decoded (or written) raises InputError.
//
// A variable-rate recording (see time_video) is delivered as the slots of its grid
// instead: slot i is labelled and timed as frame i would be at the grid's rate, and a slot
// that shows the same frame as the slot before it repeats it (FedFrame::repeats_previous):
// nothing is decoded, written or observed in colour again for it.
//
// With a frame directory, frame i is written there as "glimscan_f_<i>.png" (as the frame's
// side task) and the later stages decode that file. Without one, nothing is written: the
// later stages read the video again (VideoReplay) and the frames have no path. Either
// way, every picture of a frame is the one decoding its PNG file gives (frame_pictures),
// the gray image handed with a frame included. A colour observer, when given, is told each
// frame's colour picture as the frame is decoded.
class VideoFeed : public flash::FrameFeed {
public:
    // Reads the video's frame times first; throws InputError when its grid would be too long.
    VideoFeed(const std::string& video_file, const SourceOptions& options, const FrameDirectory* frame_dir,
              flash::ColourObserver* colour = nullptr);

    // How the frames are timed: the rate, and the grid of a variable-rate recording.
    const VideoTiming& timing() const { return timing_; }

    int32_t count() const override { return -1; }
    // The grid's slots, or the frames the container holds: known before the first decode.
    int32_t expected_count() const override { return timing_.grid ? timing_.grid->slots() : timing_.stored_frames; }
    bool ordered() const override { return true; }
    int64_t timestamp_of(int32_t i) const override;
    std::optional<flash::FedFrame> fetch(int32_t i, bool with_gray) override;
    std::unique_ptr<flash::FrameImages> open_images() const override;

private:
    std::string video_file_;
    std::optional<flash::FedFrame> repeat(int32_t slot) const;
    bool skip_to(int32_t frame);

    cv::VideoCapture capture_;
    VideoTiming timing_;
    const FrameDirectory* frame_dir_;
    flash::ColourObserver* colour_;
    int32_t decoded_ = 0;    // frames the decoder has given
    std::string last_path_;  // the file of the last frame delivered
};

// Every frame of the video, each one's file written before the next is decoded.
flash::FrameList load_video_frames(const std::string& video_file, const SourceOptions& options,
                                   const FrameDirectory& frame_dir);

}  // namespace app
