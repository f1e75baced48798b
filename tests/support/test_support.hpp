#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh directory below the system temporary directory, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct CommandResult {
    int exit_code = -1;  // 128 + signal when the process was killed by a signal
    std::string out;
    std::string err;
};

// Runs a program directly (no shell) and captures its output streams.
CommandResult run_command(const std::vector<std::string>& argv, const fs::path& cwd = {});

// Whether this test program runs under AddressSanitizer or ThreadSanitizer, whose runtimes
// reserve terabytes of address space, which no address-space limit allows.
inline bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Paths of the built programs and of the source tree.
std::string glimmerscan_bin();
std::string client_bin();
fs::path source_dir();

// The program `name` as found on PATH (like a shell would), or an empty path.
fs::path program_on_path(const std::string& name);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& content);

// Writes an image with cv::imwrite; fails the test on error.
void write_image(const fs::path& path, const cv::Mat& image);

// Writes BGR (or gray) frames as a video with cv::VideoWriter in the codec `fourcc` (by
// default mp4v, for an ".mp4"). Fails the test when the writer cannot be opened.
void write_video(const fs::path& path, const std::vector<cv::Mat>& frames, double fps,
                 int fourcc = cv::VideoWriter::fourcc('m', 'p', '4', 'v'));

// The frames as an FFV1 video (".avi" or ".mkv"): every decoded frame is the BGR frame
// written, bit for bit, so that recordings whose findings hinge on exact levels keep them.
void write_lossless_video(const fs::path& path, const std::vector<cv::Mat>& frames, double fps);

// A plain gray image of one level, and one with a horizontal ramp (never flat).
cv::Mat flat_gray(int rows, int cols, int level);
cv::Mat ramp_gray(int rows, int cols, int offset = 0);

}  // namespace testing_support
