#include "run/quiet_libraries.hpp"

#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>

namespace app {

void quiet_libraries() {
    if (std::getenv("OPENCV_LOG_LEVEL") != nullptr) {
        return;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // The FFmpeg backend sets FFmpeg's own level when it first opens a file, from this
    // variable when present (-8 is FFmpeg's "quiet"); one the user set is kept.
    if (std::getenv("OPENCV_FFMPEG_DEBUG") == nullptr) {
        setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    }
}

}  // namespace app
