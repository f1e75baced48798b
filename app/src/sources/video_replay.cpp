/*
 * Gives the later stages a video's pictures by decoding it a second time. gray and color map a
 * record to the frame it shows. decoded serves that frame from the kept frames or by reading
 * forward, and it restarts from the first frame through reopen when the frame lies behind the
 * decoder. next_ carries the decoder's position from one call to the next.
 */
#include "sources/video_replay.hpp"

#include <utility>

#include "flash/open_video.hpp"
#include "sources/frame_pictures.hpp"
#include "sources/input_error.hpp"

namespace app {

VideoReplay::VideoReplay(std::string video_file, std::size_t budget_bytes)
    : video_file_(std::move(video_file)), kept_(budget_bytes) {}

VideoReplay::VideoReplay(std::string video_file, std::vector<int32_t> frame_of_slot, std::size_t budget_bytes)
    : video_file_(std::move(video_file)), frame_of_slot_(std::move(frame_of_slot)), kept_(budget_bytes) {}

cv::Mat VideoReplay::gray(const flash::FrameRecord& frame) { return written_gray(decoded(frame_shown(frame))); }

cv::Mat VideoReplay::color(const flash::FrameRecord& frame) { return written_color(decoded(frame_shown(frame))); }

int32_t VideoReplay::frame_shown(const flash::FrameRecord& frame) const {
    if (frame_of_slot_.empty()) {
        return frame.index;
    }
    if (frame.index < 0 || static_cast<std::size_t>(frame.index) >= frame_of_slot_.size()) {
        throw InputError("no video frame " + std::to_string(frame.index));
    }
    return frame_of_slot_[static_cast<std::size_t>(frame.index)];
}

const cv::Mat& VideoReplay::decoded(int32_t index) {
    if (index < 0) {
        throw InputError("no video frame " + std::to_string(index));
    }
    if (const cv::Mat* kept = kept_.find(index)) {
        return *kept;
    }
    // The first call, or a frame behind the decoder, starts again from frame 0: with next_ at 10
    // and frame 4 not kept, frames 0 to 3 are grabbed after reopening.
    if (!capture_.isOpened() || index < next_) {
        reopen();
    }
    // Frames on the way are only decoded: converting them to colour would be wasted.
    for (; next_ < index; ++next_) {
        if (!capture_.grab()) {
            break;
        }
    }
    cv::Mat frame;
    // next_ stays short of index only when a grab failed, that is, the video ended early.
    if (next_ != index || !capture_.read(frame) || frame.empty()) {
        throw InputError(video_file_ + " ends before frame " + std::to_string(index) + " when read again");
    }
    ++next_;
    return kept_.keep(index, std::move(frame));
}

void VideoReplay::reopen() {
    // openings_ counts only opens that succeeded.
    capture_.release();
    next_ = 0;
    capture_ = flash::open_video(video_file_);
    if (!capture_.isOpened()) {
        throw InputError("cannot open " + video_file_ + " again");
    }
    ++openings_;
}

}  // namespace app
