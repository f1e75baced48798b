#pragma once

#include <filesystem>
#include <set>

// Recordings in which the same kind of flash comes more than once, made the way users
// record a screen: frames with the faint noise of a capture, encoded as H.264 by ffmpeg's
// libx264 (lossy_screen_recording.hpp), so that a still screen reads as still.
namespace testing_support {

// 120 frames at 30 fps of a 360 x 640 dark page with an app bar, rows of text and a large
// photo card: its most frequent gray level, with its two neighbours, covers a little under
// half of the screen (a white frame all of it). At each frame of `white` the screen is
// plain white for one frame, as a browser paints a page before its dark theme applies, and
// the next frame shows another dark page; the screen stands still everywhere else.
void write_dark_navigation_recording(const std::filesystem::path& video, const std::set<int>& white);

// 120 frames at 60 fps of the video scene screen (video_scene_recording.hpp) playing, with
// the video area blank at every frame whose number modulo 30 is 20 or 26: a still screen
// with a video that makes pairs of poorly matching frames, read as one long "stable_video"
// flash. At each frame of `bright` the whole screen is brightened (60 % of the way to
// white, which keeps every frame's correlation with its neighbours): a whole-screen flash
// that the similarities do not see.
void write_playing_video_with_bright_flashes(const std::filesystem::path& video, const std::set<int>& bright);

}  // namespace testing_support
