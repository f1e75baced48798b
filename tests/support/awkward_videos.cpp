#include "awkward_videos.hpp"

#include <string>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "test_support.hpp"

namespace testing_support {

void write_video_with_broken_frame(const std::filesystem::path& path, const std::vector<cv::Mat>& frames,
                                   double fps, int broken) {
    write_video(path, frames, fps);
    std::string data = read_file(path);
    // Every coded picture starts with this code (the stream headers travel in the
    // container), in frame order: the writer makes no B-frames.
    const std::string picture_start("\x00\x00\x01\xb6", 4);
    std::size_t at = std::string::npos;
    int pictures = 0;
    for (std::size_t p = data.find(picture_start); p != std::string::npos; p = data.find(picture_start, p + 1)) {
        if (pictures++ == broken) {
            at = p;
        }
    }
    ASSERT_EQ(pictures, static_cast<int>(frames.size())) << "pictures in " << path;
    ASSERT_NE(at, std::string::npos);
    // The first two bits after the start code give the picture's coding type. Turned from
    // predicted (01) to intra (00), the picture's motion data is read as picture data and
    // fails at the first macroblock.
    char& coding_type = data[at + picture_start.size()];
    ASSERT_EQ((static_cast<unsigned char>(coding_type) >> 6), 1) << "frame " << broken << " is no predicted picture";
    coding_type = static_cast<char>(coding_type ^ 0x40);
    write_file(path, data);
}

void write_video_changing_size(const std::filesystem::path& path, const std::vector<cv::Mat>& first,
                               const std::vector<cv::Mat>& second, double fps) {
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_GT(second.front().rows, first.front().rows);
    const int mpeg2 = cv::VideoWriter::fourcc('m', 'p', 'g', '2');
    const std::filesystem::path part = path.string() + ".part.ts";
    write_video(path, first, fps, mpeg2);
    write_video(part, second, fps, mpeg2);
    write_file(path, read_file(path) + read_file(part));
    std::filesystem::remove(part);
}

}  // namespace testing_support
