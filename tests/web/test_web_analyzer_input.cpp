// The analyzer's view of a job's uploads: which frame file stands for which upload, in
// which order, and with which timestamp the analyzer will read from its name.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_names/natural_path_order.hpp"
#include "frame_names/stem_timestamp.hpp"
#include "jobs/analyzer_input.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using web::AnalyzerInput;

// Maps the indexes web::folder_order returns back to their names, so each case compares readable
// paths; a name uploaded twice appears once per upload.
std::vector<std::string> in_order(const std::vector<std::string>& names) {
    std::vector<std::string> ordered;
    for (const std::size_t i : web::folder_order(names)) {
        ordered.push_back(names[i]);
    }
    return ordered;
}

TEST(FolderOrder, FollowsTheAnalyzersDirectoryOrderDirectoryByDirectory) {
    struct Case {
        const char* name;
        std::vector<std::string> uploaded;  // as the client sends them: byte order
        std::vector<std::string> analysed;
    };
    // In the second case top.png leads because a directory's own images come before its
    // subdirectories, part_2 precedes part_10 by number, and within part_2 the images a and b come
    // before the subdirectory x.
    const std::vector<Case> cases = {
        {"numbers in names compare as numbers", {"f_1.png", "f_10.png", "f_2.png"}, {"f_1.png", "f_2.png", "f_10.png"}},
        {"own images before subdirectories, directories in natural order",
         {"part_10/1.png", "part_2/b.png", "part_2/a.png", "top.png", "part_2/x/0.png"},
         {"top.png", "part_2/a.png", "part_2/b.png", "part_2/x/0.png", "part_10/1.png"}},
        {"names of letters and digits compare as bytes, as in the analyzer", {"img10.png", "img9.png"},
         {"img10.png", "img9.png"}},
        {"equal names keep their upload order", {"s/x.png", "s/x.png", "a.png"}, {"a.png", "s/x.png", "s/x.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(in_order(c.uploaded), c.analysed);
    }
    // Equal names: the first upload stays first.
    EXPECT_EQ(web::folder_order({"s/x.png", "s/x.png"}), (std::vector<std::size_t>{0, 1}));
}

// Each test gets a fresh temporary directory; prepare lays out uploads/ with one numbered file per
// name and hands them, with the names, to prepare_analyzer_input, which builds the analyzer's
// input under work/.
class PreparedInput : public ::testing::Test {
protected:
    // Stores one upload per name, its content naming its position.
    AnalyzerInput prepare(const std::string& kind, const std::vector<std::string>& names) {
        std::vector<fs::path> uploads;
        // create_directory leaves an existing directory as it is, so a test that prepares several
        // times removes both directories between calls.
        fs::create_directory(dir_ / "uploads");
        fs::create_directory(dir_ / "work");
        for (std::size_t i = 0; i < names.size(); ++i) {
            uploads.push_back(dir_ / "uploads" / std::to_string(i));
            ts::write_file(uploads.back(), "upload " + std::to_string(i));
        }
        return web::prepare_analyzer_input(kind, names, uploads, dir_ / "work");
    }

    // Drops the 7 bytes of "upload ", so the content "upload 3" gives "3", the position of the
    // upload the frame was copied from.
    static std::string content_index(const fs::path& frame) { return ts::read_file(frame).substr(7); }

    ts::TempDir dir_;
};

// The names cover a number in a name, a number with more digits than a 64-bit integer holds, an
// upper-case extension, a path climbing out with "../", a file that is not an image and a nested
// path.
const std::vector<std::string> tricky_names = {
    "IMG_20240101_120000.png", "shot_99999999999999999999999.png", "cover.PNG", "../../1700000000123.jpg",
    "notes.txt",               "a/b/frame_0042.webp",
};

TEST_F(PreparedInput, SequenceFramesKeepUploadOrderAndTimestamps) {
    const AnalyzerInput input = prepare("dir_files", tricky_names);
    // A sequence reaches the analyzer as a list file: one frame path per line, in upload order.
    EXPECT_EQ(input.type, "list");
    std::ifstream list(input.input);
    std::vector<std::string> lines;
    for (std::string line; std::getline(list, line);) {
        lines.push_back(line);
    }
    // Stops here on a count mismatch, so the loop below never indexes past the end of
    // tricky_names.
    ASSERT_EQ(lines.size(), tricky_names.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(tricky_names[i]);
        const fs::path frame = lines[i];
        EXPECT_TRUE(frame.is_absolute());
        EXPECT_EQ(frame.parent_path(), dir_ / "work" / "frames");  // never outside
        EXPECT_EQ(content_index(frame), std::to_string(i));
        // Whatever timestamp the analyzer reads from the upload's stem, or none, it must read the
        // same from the frame's new stem.
        EXPECT_EQ(frame_names::frame_timestamp_from_stem(frame.stem().string()),
                  frame_names::frame_timestamp_from_stem(fs::path(tricky_names[i]).stem().string()));
        // labels maps each frame path back to the name it was uploaded under.
        EXPECT_EQ(input.labels.at(lines[i]), tricky_names[i]);
    }
}

TEST_F(PreparedInput, FolderFramesSortLikeTheUploadsAndKeepTimestamps) {
    std::vector<std::string> names = tricky_names;
    for (int i = 0; i < 30; ++i) {  // more than 26: order codes of two letters
        names.push_back("many/f_" + std::to_string(i) + ".png");
    }
    const AnalyzerInput input = prepare("dir_folder", names);
    EXPECT_EQ(input.type, "dir");
    std::vector<fs::path> frames;
    // A directory listing comes in no set order, hence the sort with the analyzer's own comparison
    // below.
    for (const auto& e : fs::directory_iterator(input.input)) {
        frames.push_back(e.path());
    }
    ASSERT_EQ(frames.size(), names.size());
    // The analyzer's own sort of the frame files gives the folder order of the uploads.
    std::sort(frames.begin(), frames.end(), frame_names::natural_path_less);
    // order[rank] is the upload index standing at that rank of the folder order, so the frame at
    // the same rank must hold that upload's content.
    const std::vector<std::size_t> order = web::folder_order(names);
    for (std::size_t rank = 0; rank < frames.size(); ++rank) {
        const std::string& name = names[order[rank]];
        SCOPED_TRACE(name);
        EXPECT_EQ(content_index(frames[rank]), std::to_string(order[rank]));
        EXPECT_EQ(frame_names::frame_timestamp_from_stem(frames[rank].stem().string()),
                  frame_names::frame_timestamp_from_stem(fs::path(name).stem().string()));
        EXPECT_EQ(input.labels.at(frames[rank].string()), name);
        // Only images keep an extension the analyzer's directory source reads.
        EXPECT_EQ(frames[rank].extension() == ".dat", name == "notes.txt");
    }
}

TEST_F(PreparedInput, VideoKeepsAKnownExtensionOnly) {
    struct Case {
        const char* name;
        const char* file;
    };
    // A known video extension is kept, lower-cased; anything else, a missing extension or an
    // image's included, becomes video.bin, and a path in the name is dropped.
    const std::vector<Case> cases = {
        {"clip.MOV", "video.mov"}, {"clip.mp4", "video.mp4"}, {"c.webm", "video.webm"}, {"c.MKV", "video.mkv"},
        {"c.avi", "video.avi"},    {"c.m4v", "video.m4v"},    {"../clip.exe", "video.bin"}, {"clip", "video.bin"},
        {"clip.png", "video.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty directories, since prepare numbers its uploads from 0 again.
        fs::remove_all(dir_ / "uploads");
        fs::remove_all(dir_ / "work");
        const AnalyzerInput input = prepare("video", {c.name});
        EXPECT_EQ(input.type, "video");
        // The video lands at a fixed name under work/frames whatever the upload was called.
        EXPECT_EQ(input.input, dir_ / "work" / "frames" / c.file);
        EXPECT_EQ(content_index(input.input), "0");
    }
}

}  // namespace
