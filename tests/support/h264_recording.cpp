/*
 * Encodes frames as an H.264 video with the ffmpeg command-line program. The frames go as numbered
 * PNGs into a scratch directory next to the video, ffmpeg reads them as an image sequence at the
 * given rate, and the directory is removed after a successful encode.
 */
#include "h264_recording.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace testing_support {

void write_h264_recording(const std::filesystem::path& video, const std::vector<cv::Mat>& frames, double fps) {
    const std::filesystem::path ffmpeg = program_on_path("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    const std::filesystem::path scratch = video.parent_path() / (video.stem().string() + "_frames");
    std::filesystem::create_directories(scratch);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        // Five-digit names match the f%05d.png input pattern passed to ffmpeg.
        std::snprintf(name, sizeof name, "f%05zu.png", i);
        write_image(scratch / name, frames[i]);
    }
    // -y overwrites an existing video, -nostdin keeps ffmpeg off standard input, and yuv420p sets
    // the output's chroma layout.
    const CommandResult encoded =
        run_command({ffmpeg.string(), "-nostdin", "-v", "error", "-y", "-framerate", std::to_string(fps), "-i",
                     (scratch / "f%05d.png").string(), "-c:v", "libx264", "-preset", "medium", "-crf", "23",
                     "-threads", "1", "-pix_fmt", "yuv420p", video.string()});
    // On failure the assertion returns early with ffmpeg's error text, leaving the scratch frames
    // in place.
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    std::filesystem::remove_all(scratch);
}

}  // namespace testing_support
