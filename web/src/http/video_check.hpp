#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace web {

// Why the analyzer could analyse no video from `file`.
enum class VideoProblem {
    damaged,       // it does not open as a video, or breaks off before its second frame
    single_frame,  // a whole recording of one frame: at least two are needed
};

// What keeps the analyzer from analysing `file`, or nothing when it reads at least two
// frames. Opened and decoded by the analyzer's own reader (FFmpeg through
// OpenCV), two frames only, so that a big upload costs no more than its header and first
// pictures: random bytes and a cut-off recording (its index missing, or its pictures) are
// told before a job is made, where their first bytes look like a video.
std::optional<VideoProblem> unreadable_video(const std::filesystem::path& file);

}  // namespace web
