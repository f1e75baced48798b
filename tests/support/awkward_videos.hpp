#pragma once

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

// Recordings that a decoder stumbles over but reads to the end. With the OpenCV and FFmpeg
// of Debian 12 (4.6, 5.1) neither shows the program a gap or a frame of another size: a
// frame that cannot be decoded comes out concealed from its predecessor, and frames after
// a change to a taller size come out at the first size, as copies of the last frame
// before the change (the conversion to BGR refuses them and leaves its last picture).
namespace testing_support {

// The frames as an mp4v ".mp4" in which the coded picture of frame `broken` has a damaged
// header, so that the decoder has to conceal it and carries the damage on into the frames
// predicted from it. `broken` must not be a key frame (every twelfth from frame 0); fails
// the test when its picture is not found as a predicted one.
void write_video_with_broken_frame(const std::filesystem::path& path, const std::vector<cv::Mat>& frames,
                                   double fps, int broken);

// `first` and then `second` (frames of another size) as MPEG-2 in one MPEG transport
// stream (a ".ts"): two streams written one after the other, which is how such streams
// are joined. `second` must be taller (fails the test otherwise): shorter frames come out
// as the smaller picture in a corner of the first size, around it whatever the decoder's
// buffers held.
void write_video_changing_size(const std::filesystem::path& path, const std::vector<cv::Mat>& first,
                               const std::vector<cv::Mat>& second, double fps);

}  // namespace testing_support
