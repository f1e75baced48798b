#pragma once

#include <string>

#include <opencv2/videoio.hpp>

namespace flash {

// Opens a recording for reading with FFmpeg, OpenCV's backend for video files, and no
// other: left to choose, OpenCV falls back to whatever else the machine has (GStreamer
// when its plugins are installed, camera probes), which print messages of their own and
// may decode a file FFmpeg refuses, so messages and frames would depend on the machine.
// Check isOpened() on the result.
cv::VideoCapture open_video(const std::string& file);

}  // namespace flash
