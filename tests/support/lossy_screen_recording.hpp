#pragma once

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

// Screen recordings made the way real ones are: frames of a phone-like page, with the
// faint noise of a screen capture, encoded as H.264 by ffmpeg's libx264, so that
// consecutive decoded frames of a still page differ by an encoder's gray level or two.
namespace testing_support {

// A 360 x 640 page: an app bar with a title, rows of text and a photo-like gradient
// card. Colour (BGR).
cv::Mat text_page();

struct LossyRecording {
    int frames = 120;
    double fps = 60.0;
    // Shows a small clip (a moving pattern in a 160 x 96 area of the card) that advances
    // once every `clip_every` frames; 0: no clip, the page stands still.
    int clip_every = 0;
    cv::Rect clip_area{40, 420, 160, 96};
};

// Writes the recording to `video` (an .mp4) with ffmpeg, from PNG frames in a scratch
// directory beside it. Fails the test when ffmpeg is missing or fails.
void write_lossy_screen_recording(const std::filesystem::path& video, const LossyRecording& recording);

// Adds the faint noise of a screen capture to a frame: one level on a few pixels, drawn
// from `rng`. A capture never repeats a picture exactly.
void add_capture_noise(cv::Mat& frame, cv::RNG& rng);

// Encodes `frames` (BGR or gray, all of one size) as `video` (an .mp4) the same way.
void write_h264_video(const std::filesystem::path& video, const std::vector<cv::Mat>& frames, double fps);

}  // namespace testing_support
