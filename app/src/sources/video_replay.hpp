#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "flash/frame_images.hpp"
#include "sources/recent_frames.hpp"

namespace app {

// The pictures of a video's frames for the stages after the similarity pass, decoded a
// second time instead of written to files: frame i is the i-th frame the decoder gives,
// as in the first reading, and its pictures are those of the PNG file the plain design
// writes (frame_pictures). The frames asked for last are kept within a budget of bytes;
// frames that nobody asks for are decoded without their colour conversion. A frame
// behind the decoder and no longer kept is reached by decoding the video again from its
// start: seeking is not frame-exact with every container. The video is opened when the
// first frame is asked for.
class VideoReplay final : public flash::FrameImages {
public:
    static constexpr std::size_t kDefaultBudgetBytes = std::size_t{160} << 20;

    explicit VideoReplay(std::string video_file, std::size_t budget_bytes = kDefaultBudgetBytes);
    // For the slots of a variable-rate recording: slot i shows the decoded frame
    // `frame_of_slot[i]`.
    VideoReplay(std::string video_file, std::vector<int32_t> frame_of_slot,
                std::size_t budget_bytes = kDefaultBudgetBytes);

    // Throw InputError when the video no longer opens or ends before the frame.
    cv::Mat gray(const flash::FrameRecord& frame) override;
    cv::Mat color(const flash::FrameRecord& frame) override;

    // How often the video has been opened so far.
    int32_t openings() const { return openings_; }

private:
    const cv::Mat& decoded(int32_t index);
    int32_t frame_shown(const flash::FrameRecord& frame) const;
    void reopen();

    std::string video_file_;
    std::vector<int32_t> frame_of_slot_;  // empty: every frame is its own slot
    cv::VideoCapture capture_;
    int32_t next_ = 0;  // number of the frame the decoder gives next
    int32_t openings_ = 0;
    RecentFrames kept_;
};

}  // namespace app
