#pragma once

namespace app {

// OpenCV and its video backends print warnings of their own, for example when a file does
// not open as a video; the program reports its outcome in its own words instead. Silences
// them for the rest of the process unless the user asks for them by setting
// OPENCV_LOG_LEVEL. Call before the first use of OpenCV.
void quiet_libraries();

}  // namespace app
