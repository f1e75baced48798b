/*
 * Provides shared helpers for the tests: temporary directories, child processes with captured
 * output, paths fixed at build time, a PATH search, and file, image and video writers. run_command
 * sends the child's stdout and stderr to unlinked temporary files, waits for it to end, then
 * rewinds and reads both files.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
    // The counter is shared by every TempDir in the process, so names differ within one run even
    // when the random part repeats.
    static std::atomic<int> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("glimmerscan-test-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        // create_directory returns false when the name already exists, and the loop then tries
        // another name. After 100 collisions or errors, the constructor throws.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary test directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    fs::remove_all(path_, ec);
}

namespace {
std::string slurp_fd(int fd) {
    std::string data;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

int temp_fd() {
    char name[] = "/tmp/glimmerscan-test-outXXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::unlink(name);
    return fd;
}
}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const fs::path& cwd) {
    const int out_fd = temp_fd();
    const int err_fd = temp_fd();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Unlike a pipe, a file needs no reader while the child runs, however much it prints. Stdin
    // reads from /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::string cwd_text = cwd.string();
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    // The working directory is changed only on glibc 2.29 or later. Elsewhere `cwd` has no effect.
    if (!cwd_text.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd_text.c_str());
    }
#endif
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // These pointers stay valid only while `argv` is alive, which covers the spawn.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn searches no PATH, so argv[0] must be a path to the program.
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    if (rc != 0) {
        ::close(out_fd);
        ::close(err_fd);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    // waitpid is retried until it succeeds.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A death by signal is reported as 128 plus the signal number, for example 137 for signal
        // 9.
        result.exit_code = 128 + WTERMSIG(status);
    }
    result.out = slurp_fd(out_fd);
    result.err = slurp_fd(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    return result;
}

// The path is fixed at build time through a macro.
std::string glimmerscan_bin() { return GLIMMERSCAN_BIN; }

std::string client_bin() {
#ifdef GLIMMERSCAN_CLIENT_BIN
    return GLIMMERSCAN_CLIENT_BIN;
#else
    // Without the macro, the result is empty.
    return {};
#endif
}

fs::path source_dir() { return GLIMMERSCAN_SOURCE_DIR; }

fs::path program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory. The first executable match wins,
        // and an unset PATH finds nothing.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string read_file(const fs::path& path) {
    // A missing or unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& content) {
    // Write failures are not reported.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

void write_image(const fs::path& path, const cv::Mat& image) {
    ASSERT_TRUE(cv::imwrite(path.string(), image)) << path;
}

void write_video(const fs::path& path, const std::vector<cv::Mat>& frames, double fps, int fourcc) {
    ASSERT_FALSE(frames.empty());
    const cv::Size size = frames.front().size();
    // The writer is opened for colour, so gray frames are converted to BGR below. Frames are
    // expected to match the first frame's size.
    cv::VideoWriter writer(path.string(), fourcc, fps, size, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (const cv::Mat& frame : frames) {
        if (frame.channels() == 1) {
            cv::Mat bgr;
            cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
            writer.write(bgr);
        } else {
            writer.write(frame);
        }
    }
}

void write_lossless_video(const fs::path& path, const std::vector<cv::Mat>& frames, double fps) {
    // FFV1 is a lossless codec, so the frames decode back unchanged.
    write_video(path, frames, fps, cv::VideoWriter::fourcc('F', 'F', 'V', '1'));
}

cv::Mat flat_gray(int rows, int cols, int level) {
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(level));
}

cv::Mat ramp_gray(int rows, int cols, int offset) {
    cv::Mat m(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Each level is (3 c + r + offset) mod 256. For example, c = 100 and r = 10 give 310
            // mod 256 = 54.
            m.at<uint8_t>(r, c) = static_cast<uint8_t>((c * 3 + r + offset) % 256);
        }
    }
    return m;
}

}  // namespace testing_support
