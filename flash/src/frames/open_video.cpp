/*
 * Opens a video file for reading through OpenCV's FFmpeg backend.
 */
#include "flash/open_video.hpp"

namespace flash {

cv::VideoCapture open_video(const std::string& file) { return cv::VideoCapture(file, cv::CAP_FFMPEG); }

}  // namespace flash
