#include "http/video_check.hpp"

#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"

namespace web {

std::optional<VideoProblem> unreadable_video(const std::filesystem::path& file) {
    cv::VideoCapture capture = flash::open_video(file.string());
    if (!capture.isOpened()) {
        return VideoProblem::damaged;
    }
    int frames = 0;
    while (frames < 2 && capture.grab()) {
        ++frames;
    }
    if (frames == 2) {
        return std::nullopt;
    }
    // A recording of one frame is whole but too short; one that states more is cut off.
    if (frames == 1 && capture.get(cv::CAP_PROP_FRAME_COUNT) <= 1.0) {
        return VideoProblem::single_frame;
    }
    return VideoProblem::damaged;
}

}  // namespace web
