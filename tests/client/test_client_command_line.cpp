// The real glimmerscan-client on bad command lines and invalid input: every case
// ends with its message and exit code before any request reaches the service.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "job_service.hpp"

namespace {

using namespace client_test;

// One bad command line: the arguments that expect_cases adds after its fixed URL, poll and
// time-out options, the exit code the client must end with, and its whole standard error.
struct Case {
    std::string name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // expected standard error, exactly
};

// A working directory with every kind of input the validation has to tell apart.
class InputTree {
public:
    // The tree lives in a fresh temporary directory, and the cases name its entries by relative
    // path because each run is given path() as the directory to run in.
    InputTree() {
        ts::write_file(dir_ / "clip.mp4", "video bytes");
        ts::write_file(dir_ / "a.png", "png a");
        ts::write_file(dir_ / "b.jpg", "jpg b");
        ts::write_file(dir_ / "notes.txt", "text");
        ts::write_file(dir_ / "frames.ZIP", "zip");
        // For archive.zip.mp4 only the last suffix counts, while ".mp4" is a dot file whose whole
        // name is its stem, so its extension is empty.
        ts::write_file(dir_ / "archive.zip.mp4", "a video despite the name");
        ts::write_file(dir_ / ".mp4", "dot file without extension");
        fs::create_directory(dir_ / "movie.mp4");  // a directory with a video name
        fs::create_directory(dir_ / "pics.zip");   // a directory with an archive name
        // create_symlink does not need its target to exist, and the relative target "self"
        // resolves against the link's own directory, so the link points at itself.
        fs::create_symlink("self", dir_ / "self");  // resolving it fails (link loop)

        // One image anywhere below, plus things that must not count.
        fs::create_directories(dir_ / "one" / "deep" / "er");
        ts::write_file(dir_ / "one" / "deep" / "er" / "only.png", "png");
        // The archive, the Markdown file and fake.png.txt have no image suffix by their last
        // extension, and dir.png is a directory, so none of them adds to the one image.
        ts::write_file(dir_ / "one" / "shots.zip", "zip");
        ts::write_file(dir_ / "one" / "readme.md", "md");
        ts::write_file(dir_ / "one" / "fake.png.txt", "txt");
        fs::create_directory(dir_ / "one" / "dir.png");
        // Two more images behind a directory link, which the walk must not enter.
        fs::create_directory(dir_ / "elsewhere");
        ts::write_file(dir_ / "elsewhere" / "x.png", "png");
        ts::write_file(dir_ / "elsewhere" / "y.png", "png");
        // The link target is absolute, so it leads into elsewhere from any working directory; if
        // the walk followed it, x.png and y.png would make three images and the folder case would
        // pass the count.
        fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "one" / "linked");
        // missing.png is never written, so dangling.png is a link whose target does not exist.
        fs::create_symlink(dir_ / "missing.png", dir_ / "one" / "dangling.png");
    }
    const fs::path& path() const { return dir_.path(); }

private:
    ts::TempDir dir_;
};

// The fixed options come before each case's own, with a short poll and time-outs so that a client
// that got past validation would end within seconds; the empty request log is what shows that
// validation stopped it before the service was reached.
void expect_cases(const std::vector<Case>& cases, const InputTree& tree, const JobService& service) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--url", service.url(), "--poll", "0.05",
                                         "--timeout", "2", "--http-timeout", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ts::CommandResult r = run_client(args, tree.path());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(service.requests().empty()) << "a request was made";
    }
}

// Help and a missing mode both print the generated help to standard output with nothing on
// standard error; only the exit code tells them apart: 0 for help, 3 without a mode.
TEST(ClientCommandLine, HelpAndMissingMode) {
    const InputTree tree;
    const JobService service;
    struct HelpCase {
        std::string name;
        std::vector<std::string> args;
        int exit_code;
    };
    // -h stands before an otherwise complete video job, so help is handled before validation,
    // which the final check on the empty request log confirms.
    const HelpCase cases[] = {
        {"no arguments at all", {}, 3},
        {"paths but no mode", {"--url", service.url(), "clip.mp4"}, 3},
        {"long help", {"--help"}, 0},
        {"short help wins over a valid job", {"-h", "--mode", "video", "clip.mp4", "--url", service.url()}, 0},
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ts::CommandResult r = run_client(c.args, tree.path());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, "");
        // The generated help names the program, the positional usage and every option.
        for (const char* text : {"Submit jobs to glimmerscan-web (video / image sequence / image folder)",
                                 "glimmerscan-client [OPTION...] PATH [PATH...]", "--url",
                                 "Server base URL", "127.0.0.1:8765", "video | sequence | folder",
                                 "Poll interval (seconds)", "(default: 0.5)",
                                 "Max wait for job completion (seconds)", "7200",
                                 "Per-request timeout (seconds)", "(default: 60)",
                                 "POST /api/jobs timeout (seconds)", "3600",
                                 "-o, --output", "Write final job JSON to file", "-q, --quiet",
                                 "Less output", "--skip-health", "Skip GET /api/health",
                                 "-h, --help"}) {
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
        }
        // The paths are positional and show only as PATH [PATH...]; no --paths option may appear.
        EXPECT_EQ(r.out.find("--paths"), std::string::npos);
    }
    EXPECT_TRUE(service.requests().empty());
}

// The wording of a parse error is not fixed here: only exit code 3, a non-empty standard error
// ending in a newline and empty standard output.
TEST(ClientCommandLine, ParseErrorsExitThreeWithoutRequest) {
    const InputTree tree;
    const JobService service;
    struct ParseCase {
        std::string name;
        std::vector<std::string> args;
    };
    // "--timeout=1h" fails because the whole value must be a number, "inf" reads as a number but
    // is not finite, and in "missing value" --mode is the last argument, so it has nothing to
    // take.
    const ParseCase cases[] = {
        {"unknown option", {"--mode", "video", "clip.mp4", "--frobnicate"}},
        {"ill-typed poll", {"--mode", "video", "clip.mp4", "--poll", "soon"}},
        {"trailing text after a number", {"--mode", "video", "clip.mp4", "--timeout=1h"}},
        {"not a finite number", {"--mode", "video", "clip.mp4", "--http-timeout", "inf"}},
        {"missing value", {"clip.mp4", "--mode"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--url", service.url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ts::CommandResult r = run_client(args, tree.path());
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(service.requests().empty());
}

// The cases fix the order of checks: the mode, then the path count, then resolving, then the
// regular-file test, then the ZIP name, then the video extension; pics.zip is refused as not a
// regular file before its name is looked at, and frames.ZIP as a ZIP before its extension is.
TEST(ClientInputValidation, VideoMode) {
    const InputTree tree;
    const JobService service;
    const std::string one = "video: exactly one video file path required\n";
    const std::string zip = "ZIP not supported; extract and use folder or sequence mode\n";
    expect_cases(
        {
            {"no path", {"--mode", "video"}, 3, one},
            {"two paths", {"--mode", "video", "clip.mp4", "clip.mp4"}, 3, one},
            {"mode is case-sensitive", {"--mode", "Video", "clip.mp4"}, 3,
             "mode must be video | sequence | folder\n"},
            {"unknown mode", {"--mode", "images", "a.png", "b.jpg"}, 3,
             "mode must be video | sequence | folder\n"},
            // Absence is not a resolving failure: it fails the status step.
            {"missing file", {"--mode", "video", "nothing/here.mp4"}, 3, "video: not a regular file\n"},
            {"directory with a video name", {"--mode", "video", "movie.mp4"}, 3,
             "video: not a regular file\n"},
            {"directory with an archive name", {"--mode", "video", "pics.zip"}, 3,
             "video: not a regular file\n"},
            {"zip before extension test", {"--mode", "video", "frames.ZIP"}, 3, zip},
            {"not a video", {"--mode", "video", "notes.txt"}, 3,
             "video: need a video extension (e.g. .mp4)\n"},
            {"dot file has no extension", {"--mode", "video", ".mp4"}, 3,
             "video: need a video extension (e.g. .mp4)\n"},
            {"link loop cannot be resolved", {"--mode", "video", "self"}, 3,
             "video: path not found or inaccessible: self\n"},
        },
        tree, service);
}

// The count comes first, so one valid image already fails; the entries are then checked in order
// and the first failing one decides, as clip.mp4 fails before gone.png is reached. The
// regular-file message repeats the path as typed, while the image message gives only the resolved
// file name, so ./one/../notes.txt becomes notes.txt.
TEST(ClientInputValidation, SequenceMode) {
    const InputTree tree;
    const JobService service;
    const std::string zip = "ZIP not supported; extract and use folder or sequence mode\n";
    expect_cases(
        {
            {"one valid image", {"--mode", "sequence", "a.png"}, 3,
             "sequence: at least two image paths required\n"},
            {"no image", {"--mode", "sequence"}, 3, "sequence: at least two image paths required\n"},
            {"directory, path as typed", {"--mode", "sequence", "a.png", "./one//"}, 3,
             "sequence: not a regular file: ./one//\n"},
            {"missing file", {"--mode", "sequence", "a.png", "gone.png"}, 3,
             "sequence: not a regular file: gone.png\n"},
            {"zip among images", {"--mode", "sequence", "a.png", "frames.ZIP", "b.jpg"}, 3, zip},
            {"not an image names the file", {"--mode", "sequence", "a.png", "./one/../notes.txt"}, 3,
             "sequence: not an image file: notes.txt\n"},
            {"first failing entry wins", {"--mode", "sequence", "clip.mp4", "gone.png"}, 3,
             "sequence: not an image file: clip.mp4\n"},
            {"link loop cannot be resolved", {"--mode", "sequence", "a.png", "self"}, 3,
             "sequence: path not found or inaccessible: self\n"},
        },
        tree, service);
}

// A single path that is not a directory gets the same message whether it exists or not; the image
// count walks the whole tree, so movie.mp4, an empty directory, fails it just as one does with its
// single image.
TEST(ClientInputValidation, FolderMode) {
    const InputTree tree;
    const JobService service;
    const std::string one = "folder: exactly one directory path required\n";
    const std::string too_few = "folder: need at least two images under directory (recursive)\n";
    expect_cases(
        {
            {"no directory", {"--mode", "folder"}, 3, one},
            {"two directories", {"--mode", "folder", "one", "elsewhere"}, 3, one},
            {"a file", {"--mode", "folder", "a.png"}, 3, "folder: not a directory\n"},
            {"missing directory", {"--mode", "folder", "nowhere"}, 3, "folder: not a directory\n"},
            // Only one.png counts: archives, other files, a directory named like an
            // image, a dangling link and the images behind a directory link do not.
            {"one image below", {"--mode", "folder", "one"}, 3, too_few},
            {"empty directory", {"--mode", "folder", "movie.mp4"}, 3, too_few},
        },
        tree, service);
}

// In folder mode the resolving failure comes out as the std::filesystem error text, which names
// the operation and the path, so only those two parts are checked rather than the whole line.
TEST(ClientInputValidation, FolderThatCannotBeResolvedNamesTheOperation) {
    const InputTree tree;
    const JobService service;
    const ts::CommandResult r =
        run_client({"--url", service.url(), "--mode", "folder", "self"}, tree.path());
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("weakly_canonical"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("self"), std::string::npos) << r.err;
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
