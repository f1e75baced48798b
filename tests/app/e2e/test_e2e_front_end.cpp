// End-to-end runs of the real glimmerscan binary: command line, messages, exit statuses,
// the result file, and bad input of every kind.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "child_process.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;
using testing_support::write_image;

// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
public:
    // Keeps the previous value, if there was one, before overwriting it. Only the name pointer is
    // stored, so the name must outlive the object; the callers pass string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts back the saved value, or removes the variable if it was unset before, so later tests
    // see the environment unchanged.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // Copying is forbidden because each copy's destructor would restore the variable again.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // nullopt means the variable was unset, which is kept distinct from a variable set to an empty
    // value.
    std::optional<std::string> old_;
};

// A valid small PNG whose header is rewritten to claim 70000 x 70000 pixels: more than the
// decoder accepts, so decoding raises an error instead of returning an empty image.
std::string oversized_png(const fs::path& scratch) {
    write_image(scratch, testing_support::flat_gray(4, 4, 7));
    std::string png = read_file(scratch);
    // IHDR data starts at byte 16 (8 signature + 4 length + 4 type); width and height are
    // big-endian 32-bit values, followed by 5 more bytes and the chunk's CRC over type + data.
    const char size[4] = {0, 1, 0x11, 0x70};  // 70000
    // Width (bytes 16–19) and height (bytes 20–23) both get the same four bytes.
    png.replace(16, 4, size, 4);
    png.replace(20, 4, size, 4);
    // Standard bitwise CRC-32 as PNG uses it: start from all ones, the reflected polynomial
    // 0xEDB88320, and a final inversion. Bytes 12 to 28 are the 4-byte chunk type plus the 13
    // bytes of IHDR data, 17 bytes in all.
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    // Stores the CRC big-endian in bytes 29–32, right after the IHDR data; k = 0 writes the top 8
    // bits first.
    for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFFu);
    return png;
}

// The exact bytes expected from a run with no findings: two-space indent, keys in alphabetical
// order, and a final newline. Document cases compare against this byte for byte.
std::string empty_document(const std::string& type) {
    return "{\n  \"findings\": [],\n  \"input_type\": \"" + type + "\",\n  \"version\": 1\n}\n";
}

// Inputs written into the case's own directory.
struct Scene {
    // Declared first because members are initialised in declaration order, and out and tmp are
    // built from dir.
    testing_support::TempDir dir;
    fs::path out = dir / "out.json";
    fs::path tmp = dir / "tmp";  // the programs' temporary directory

    // Every case starts with an existing, empty temporary directory; cases that need it missing or
    // unusable remove it themselves.
    Scene() { fs::create_directory(tmp); }
    std::string at(const std::string& name) const { return (dir / name).string(); }

    // Two identical gray PNGs: a still screen, nothing to find.
    std::vector<std::string> still_pair() {
        // Both frames are written from the same ramp, so the pair differs in nothing.
        write_image(dir / "s_1.png", testing_support::ramp_gray(60, 80));
        write_image(dir / "s_2.png", testing_support::ramp_gray(60, 80));
        // The paths sit at indices 1 and 3, which several cases rely on.
        return {"--input", at("s_1.png"), "--input", at("s_2.png")};
    }

    // A directory of frames: four good ones around the extra files.
    std::string frame_dir(const std::function<void(const fs::path&)>& extra) {
        // The good frames are f_0, f_2, f_4 and f_6. The extra callbacks write odd numbers into
        // the same directory, putting each bad frame between two good ones.
        const fs::path d = dir / "frames";
        fs::create_directory(d);
        for (int i = 0; i < 4; ++i) {
            write_image(d / ("f_" + std::to_string(i * 2) + ".png"), testing_support::ramp_gray(60, 80));
        }
        extra(d);
        return d.string();
    }

    // The third argument of ramp_gray alternates between 0 and 1 from frame to frame. Every call
    // writes rec.mp4, so a case calls this once.
    std::string video(int frames, double fps) {
        std::vector<cv::Mat> images;
        for (int i = 0; i < frames; ++i) images.push_back(testing_support::ramp_gray(64, 96, i % 2));
        testing_support::write_video(dir / "rec.mp4", images, fps);
        return at("rec.mp4");
    }
};

// Chooses which group of checks the test body applies to a case.
enum class Expect {
    Help,         // help text on stdout, nothing on stderr, no result file
    ErrorExact,   // status 2, stderr == text, no result file
    ErrorPrefix,  // status 2, stderr starts with text, single line, no result file
    Document,     // status 0, nothing printed, result file == text
    // status 0, a well-formed document of input type `text`; the image decoder may have
    // printed its own complaints about broken frames (libpng writes them directly)
    ValidDocument,
    DocumentOrError,  // either a well-formed document or a one-line error starting with `text`
};

struct E2ECase {
    const char* name;
    // Gets the case's own Scene, so it can create files there before returning the arguments that
    // follow the binary path.
    std::function<std::vector<std::string>(Scene&)> args;
    Expect expect;
    // Computes the expected text from the same Scene, so expectations can name that case's own
    // paths.
    std::function<std::string(Scene&)> text;
    // Status the Help check expects: 2 by default, and 0 where the case asks for help itself.
    int help_status = 2;
    const char* doc_type = "video";  // input type of a document that DocumentOrError accepts
};

// Captures a copy of s, so the returned function outlives its argument.
std::function<std::string(Scene&)> literal(const std::string& s) {
    return [s](Scene&) { return s; };
}

// Checks the document's shape rather than its exact text. It must be an object with exactly three
// keys and version 1, and every finding must have 11 fields with 0 ≤ start_frame ≤ end_frame. The
// text must end in a newline.
void check_document(const std::string& text, const std::string& type) {
    nlohmann::json doc;
    // An empty or broken text fails this fatal assertion, so text.back() below is never reached on
    // an empty string.
    ASSERT_NO_THROW(doc = nlohmann::json::parse(text)) << text;
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc["input_type"], type);
    EXPECT_EQ(doc["version"], 1);
    ASSERT_TRUE(doc["findings"].is_array());
    for (const auto& f : doc["findings"]) {
        EXPECT_EQ(f.size(), 11u);
        EXPECT_LE(f["start_frame"].get<int>(), f["end_frame"].get<int>());
        EXPECT_GE(f["start_frame"].get<int>(), 0);
    }
    EXPECT_EQ(text.back(), '\n');
}

const std::vector<std::string> kBase = {"--type", "dir"};

std::vector<E2ECase> cases() {
    // Returns a copy of a with b appended.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<E2ECase> c = {
        // Command line and help.
        {"no_arguments", [](Scene&) { return std::vector<std::string>{}; }, Expect::Help, literal("")},
        {"help_with_everything",
         [&](Scene& s) {
             // --help wins even when a full, valid set of arguments is given, and it then gives
             // status 0.
             auto a = with({"--type", "image", "--output", s.out.string(), "--help"}, s.still_pair());
             return a;
         },
         Expect::Help, literal(""), 0},
        {"short_help", [](Scene&) { return std::vector<std::string>{"-h"}; }, Expect::Help, literal(""), 0},
        {"output_missing", [&](Scene& s) { return with({"--type", "image"}, s.still_pair()); },
         Expect::Help, literal("")},
        {"input_missing", [](Scene& s) { return std::vector<std::string>{"--type", "dir", "--output", s.out.string()}; },
         Expect::Help, literal("")},
        {"type_missing", [&](Scene& s) { return with({"--output", s.out.string()}, s.still_pair()); },
         Expect::Help, literal("")},
        {"value_does_not_parse",
         [&](Scene& s) { return with({"--type", "image", "--output", s.out.string(), "--fps", "fast"}, s.still_pair()); },
         Expect::ErrorPrefix, literal("Argument ")},
        {"missing_option_value",
         [&](Scene& s) { return with({"--type", "image", "--output", s.out.string()}, with(s.still_pair(), {"--stable-ratio"})); },
         Expect::ErrorPrefix, literal("Option ")},
        {"type_is_case_sensitive",
         [&](Scene& s) { return with({"--type", "Dir", "--output", s.out.string()}, s.still_pair()); },
         Expect::ErrorExact, literal("Input error: unknown --type\n")},
        {"image_needs_two_inputs",
         [&](Scene& s) { return std::vector<std::string>{"--type", "image", "--input", s.still_pair()[1], "--output", s.out.string()}; },
         Expect::ErrorExact, literal("Input error: image needs two --input paths (prev, next)\n")},
        {"comma_is_part_of_one_input",
         [&](Scene& s) {
             const auto p = s.still_pair();
             // Joining both paths with a comma gives one --input value, so the image type still
             // sees only a single path.
             return std::vector<std::string>{"--type", "image", "--input", p[1] + "," + p[3], "--output", s.out.string()};
         },
         Expect::ErrorExact, literal("Input error: image needs two --input paths (prev, next)\n")},
        {"unknown_option_ignored",
         [&](Scene& s) { return with({"--foo", "3", "stray", "--type", "image", "--output", s.out.string()}, s.still_pair()); },
         Expect::Document, literal(empty_document("image"))},
        {"all_switches",
         [&](Scene& s) {
             // Several switches at once must still give the plain empty document.
             return with({"--type", "image", "--output", s.out.string(), "--io-ring-slots", "0",
                          "--retain-gray-cache", "--stable-ratio", "0.5", "--special-surround-window", "2"},
                         s.still_pair());
         },
         Expect::Document, literal(empty_document("image"))},
        {"async_pass_and_cache_off",
         [&](Scene& s) {
             return with({"--type", "image", "--output", s.out.string(), "--io-ring-slots", "4",
                          "--retain-gray-cache=false"}, s.still_pair());
         },
         Expect::Document, literal(empty_document("image"))},

        // Frame sources.
        {"missing_directory",
         [](Scene& s) { return std::vector<std::string>{"--type", "dir", "--input", s.at("no_such_dir"), "--output", s.out.string()}; },
         Expect::ErrorPrefix, literal("Input error: ")},
        {"directory_with_one_image",
         [](Scene& s) {
             fs::create_directory(s.dir / "one");
             write_image(s.dir / "one" / "a.png", testing_support::flat_gray(8, 8, 9));
             // A single frame is too few to compare, hence the "Need at least 2 frames." error.
             return std::vector<std::string>{"--type", "dir", "--input", s.at("one"), "--output", s.out.string()};
         },
         Expect::ErrorExact, literal("Need at least 2 frames.\n")},
        {"list_file_missing",
         [](Scene& s) { return std::vector<std::string>{"--type", "list", "--input", s.at("missing.txt"), "--output", s.out.string()}; },
         Expect::ErrorExact, literal("Need at least 2 frames.\n")},
        {"list_with_crlf_tabs_comments_and_missing_paths",
         [&](Scene& s) {
             const auto p = s.still_pair();
             // The list has a comment line, a blank CRLF line, a path surrounded by spaces, a
             // tab-indented repeat of that path, a missing file and the second frame. The expected
             // empty document shows that these lines are tolerated.
             write_file(s.dir / "l.txt", "# frames\r\n\r\n  " + p[1] + "  \r\n\t" + p[1] + "\r\n" +
                                             s.at("gone.png") + "\r\n" + p[3] + "\r\n");
             return std::vector<std::string>{"--type", "list", "--input", s.at("l.txt"), "--output", s.out.string()};
         },
         Expect::Document, literal(empty_document("list"))},
        {"video_missing",
         [](Scene& s) { return std::vector<std::string>{"--type", "video", "--input", s.at("absent.mp4"), "--output", s.out.string()}; },
         Expect::ErrorExact, literal("Need at least 2 frames.\n")},
        // Files that are no video: the program's own message and nothing else, whichever
        // other video backends the machine has (GStreamer's plugins, where installed, print
        // warnings of their own about an empty file).
        {"video_of_text",
         [](Scene& s) {
             write_file(s.dir / "v.mp4", "no video here");
             return std::vector<std::string>{"--type", "video", "--input", s.at("v.mp4"), "--output", s.out.string()};
         },
         Expect::ErrorExact, literal("Need at least 2 frames.\n")},
        {"video_of_no_bytes",
         [](Scene& s) {
             write_file(s.dir / "v.mov", "");
             return std::vector<std::string>{"--type", "video", "--input", s.at("v.mov"), "--output", s.out.string()};
         },
         Expect::ErrorExact, literal("Need at least 2 frames.\n")},
        {"video",
         [](Scene& s) {
             return std::vector<std::string>{"--type", "video", "--input", s.video(6, 30.0), "--output", s.out.string()};
         },
         Expect::ValidDocument, literal("video")},
        {"truncated_video",
         [](Scene& s) {
             // The 30-frame video is cut to the first half of its bytes. Whether any frames
             // survive depends on the decoder, hence DocumentOrError.
             const std::string bytes = read_file(s.video(30, 30.0));
             write_file(s.dir / "cut.mp4", bytes.substr(0, bytes.size() / 2));
             return std::vector<std::string>{"--type", "video", "--input", s.at("cut.mp4"), "--output", s.out.string()};
         },
         Expect::DocumentOrError, literal("Need at least 2 frames.")},
        // Only the plain design writes frame files; any other video run needs no temporary
        // directory at all.
        {"temporary_directory_unusable_plain_design",
         [](Scene& s) {
             fs::remove(s.tmp);
             // Replaces the temporary directory with a regular file of the same name, so TMPDIR
             // names something that is not a directory.
             write_file(s.tmp, "a file, not a directory");
             return std::vector<std::string>{"--type", "video", "--input", s.video(4, 30.0), "--output", s.out.string(),
                                             "--io-ring-slots", "0"};
         },
         Expect::ErrorPrefix, literal("Input error: ")},
        {"temporary_directory_unusable_default",
         [](Scene& s) {
             fs::remove(s.tmp);
             // The same unusable TMPDIR without --io-ring-slots 0 must still give a valid
             // document.
             write_file(s.tmp, "a file, not a directory");
             return std::vector<std::string>{"--type", "video", "--input", s.video(4, 30.0), "--output", s.out.string()};
         },
         Expect::ValidDocument, literal("video")},
        {"temporary_directory_missing_default",
         [](Scene& s) {
             // With tmp gone entirely, the final leftover-files check in the test body is skipped
             // because tmp is no longer a directory.
             fs::remove(s.tmp);
             return std::vector<std::string>{"--type", "video", "--input", s.video(4, 30.0), "--output", s.out.string(),
                                             "--report", (s.dir / "report.html").string()};
         },
         Expect::ValidDocument, literal("video")},

        // Bad frames among good ones: documented result, never a crash.
        {"corrupt_truncated_empty_and_text_frames",
         [](Scene& s) {
             const std::string d = s.frame_dir([](const fs::path& dir) {
                 const std::string png = read_file(dir / "f_0.png");
                 write_file(dir / "f_1.png", png.substr(0, png.size() / 2));       // truncated
                 // Keeps the first 16 bytes of a real PNG and follows them with 300 filler bytes.
                 write_file(dir / "f_3.png", png.substr(0, 16) + std::string(300, '\x5a'));  // corrupt
                 write_file(dir / "f_5.png", "");                                   // zero bytes
                 write_file(dir / "f_7.png", "plain text, not an image\n");         // not an image
             });
             return std::vector<std::string>{"--type", "dir", "--input", d, "--output", s.out.string()};
         },
         Expect::ValidDocument, literal("dir")},
        {"mixed_sizes_depths_and_channels",
         [](Scene& s) {
             const std::string d = s.frame_dir([](const fs::path& dir) {
                 write_image(dir / "f_1.png", testing_support::ramp_gray(30, 40));  // smaller
                 cv::Mat deep;
                 // Scaling by 257 maps 8-bit levels onto the full 16-bit range: 255 × 257 = 65535.
                 testing_support::ramp_gray(60, 80).convertTo(deep, CV_16U, 257.0);
                 write_image(dir / "f_3.png", deep);                                 // 16-bit gray
                 cv::Mat bgra(60, 80, CV_8UC4, cv::Scalar(10, 200, 30, 128));
                 write_image(dir / "f_5.png", bgra);                                 // alpha
                 cv::Mat deep_color(60, 80, CV_16UC3, cv::Scalar(1000, 40000, 65535));
                 write_image(dir / "f_7.png", deep_color);                           // 16-bit colour
             });
             return std::vector<std::string>{"--type", "dir", "--input", d, "--output", s.out.string(),
                                             "--io-ring-slots", "0"};
         },
         Expect::ValidDocument, literal("dir")},
        {"frame_beyond_decoder_limits",
         [](Scene& s) {
             const std::string d = s.frame_dir([](const fs::path& dir) {
                 write_file(dir / "f_3.png", oversized_png(dir / "scratch.bmp"));
                 // The scratch file is removed so the directory holds only frame files.
                 fs::remove(dir / "scratch.bmp");
             });
             return std::vector<std::string>{"--type", "dir", "--input", d, "--output", s.out.string()};
         },
         Expect::DocumentOrError, literal("Analysis error: "), 2, "dir"},
        {"image_pair_of_unreadable_files",
         [](Scene& s) {
             write_file(s.dir / "a.png", "");
             write_file(s.dir / "b.png", "x");
             return std::vector<std::string>{"--type", "image", "--input", s.at("a.png"), "--input",
                                             s.at("b.png"), "--output", s.out.string()};
         },
         Expect::ValidDocument, literal("image")},

        // Configuration file.
        {"config_missing_is_fine",
         [&](Scene& s) { return with({"--type", "image", "--output", s.out.string(), "--config", s.at("none.json")}, s.still_pair()); },
         Expect::Document, literal(empty_document("image"))},
        {"config_invalid_json_before_any_frame",
         [](Scene& s) {
             // The trailing comma makes the JSON invalid.
             write_file(s.dir / "c.json", "{\"stable_ratio\": 0.5,}");
             // The type is wrong too: the configuration is read first.
             return std::vector<std::string>{"--type", "Dir", "--input", "x", "--output", s.out.string(),
                                             "--config", s.at("c.json")};
         },
         Expect::ErrorPrefix, literal("Config error: ")},
        {"config_wrongly_typed_metadata",
         [&](Scene& s) {
             write_file(s.dir / "c.json", "{\"step_name\": 5}");
             return with({"--type", "image", "--output", s.out.string(), "--config", s.at("c.json")}, s.still_pair());
         },
         Expect::ErrorExact, literal("Config error: step_name must be a JSON string\n")},
        {"config_blurred_time_not_a_number",
         [&](Scene& s) {
             write_file(s.dir / "c.json", "{\"blurred_image_time_list\": [1, null]}");
             return with({"--type", "image", "--output", s.out.string(), "--config", s.at("c.json")}, s.still_pair());
         },
         Expect::ErrorExact, literal("Config error: blurred_image_time_list[1] must be a JSON number\n")},
        {"config_wrongly_typed_thresholds_ignored",
         [&](Scene& s) {
             // Values of the wrong type, values out of range and text after the object are all
             // expected to be ignored: the result is still the plain empty document, with no
             // error.
             write_file(s.dir / "c.json",
                        "{\"stable_ratio\": \"0.9\", \"vsp_max_stable_time_ms\": 2500.5, \"io_ring_slots\": 1.0,"
                        " \"special_surround_window\": 99999999999, \"video_sim_ratio_stages\": [\"x\", [1]],"
                        " \"sf_white_mrt\": null, \"step_name\": \"home\"} trailing text");
             return with({"--type", "image", "--output", s.out.string(), "--config", s.at("c.json")}, s.still_pair());
         },
         Expect::Document, literal(empty_document("image"))},
        {"config_not_an_object",
         [&](Scene& s) {
             // A top-level array is not rejected either; the run proceeds with its defaults.
             write_file(s.dir / "c.json", "[1, 2, 3]");
             return with({"--type", "image", "--output", s.out.string(), "--config", s.at("c.json")}, s.still_pair());
         },
         Expect::Document, literal(empty_document("image"))},

        // Result file.
        {"output_in_missing_directory",
         [&](Scene& s) { return with({"--type", "image", "--output", s.at("nowhere/o.json")}, s.still_pair()); },
         Expect::ErrorExact, [](Scene& s) { return "Cannot write " + s.at("nowhere/o.json") + "\n"; }},
        {"output_is_a_directory",
         [&](Scene& s) { return with({"--type", "image", "--output", s.tmp.string()}, s.still_pair()); },
         Expect::ErrorExact, [](Scene& s) { return "Cannot write " + s.tmp.string() + "\n"; }},
        {"output_to_full_device",
         [&](Scene& s) { return with({"--type", "image", "--output", "/dev/full"}, s.still_pair()); },
         Expect::ErrorExact, literal("Cannot write /dev/full\n")},
        {"existing_output_replaced",
         [&](Scene& s) {
             // 5000 bytes of '#' are written first. Since the file must equal the short empty
             // document exactly, the old content has to be replaced entirely, not overwritten in
             // place.
             write_file(s.out, std::string(5000, '#'));
             return with({"--type", "image", "--output", s.out.string()}, s.still_pair());
         },
         Expect::Document, literal(empty_document("image"))},
    };
    return c;
}

class FrontEnd : public ::testing::TestWithParam<E2ECase> {};

// Builds argv from the binary path and the case's arguments, runs it in the case's directory with
// TMPDIR pointing at the case's tmp, then applies the checks chosen by expect.
TEST_P(FrontEnd, GivesTheDocumentedResult) {
    const E2ECase& c = GetParam();
    Scene scene;
    std::vector<std::string> argv = {testing_support::glimmerscan_bin()};
    const std::vector<std::string> args = c.args(scene);
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string text = c.text(scene);

    testing_support::CommandResult r;
    {
        // The inner block restores TMPDIR as soon as the command has finished, before any
        // assertion runs.
        ScopedEnv tmpdir("TMPDIR", scene.tmp.string());
        r = testing_support::run_command(argv, scene.dir.path());
    }
    // Every failure below carries the first 300 characters of stdout and all of stderr.
    SCOPED_TRACE("stdout: " + r.out.substr(0, 300) + "\nstderr: " + r.err);
    const bool has_output = fs::exists(scene.out);

    switch (c.expect) {
        case Expect::Help:
            EXPECT_EQ(r.exit_code, c.help_status);
            EXPECT_EQ(r.out.rfind("Screen flash detection", 0), 0u);
            EXPECT_NE(r.out.find("I/O (optional) options:"), std::string::npos);
            // The help output ends in an empty line.
            EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");  // help text, then a newline
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(has_output);
            break;
        case Expect::ErrorExact:
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.err, text);
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(has_output);
            break;
        case Expect::ErrorPrefix:
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.err.rfind(text, 0), 0u);
            // The first newline is also the last character, so stderr holds exactly one line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(has_output);
            break;
        case Expect::Document:
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(scene.out), text);
            break;
        case Expect::ValidDocument:
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, "");
            ASSERT_TRUE(has_output);
            check_document(read_file(scene.out), text);
            break;
        case Expect::DocumentOrError:
            EXPECT_EQ(r.out, "");
            if (r.exit_code == 0) {
                check_document(read_file(scene.out), c.doc_type);
            } else {
                EXPECT_EQ(r.exit_code, 2);
                // Here the text need only appear somewhere in stderr, not at its start.
                EXPECT_NE(r.err.find(text), std::string::npos);
                EXPECT_FALSE(has_output);
            }
            break;
    }
    // Frame images of a video run never outlive the run.
    if (fs::is_directory(scene.tmp)) {
        // gtest evaluates the streamed message only when the expectation fails, so the iterator is
        // dereferenced only when the directory has an entry; the message then names the first
        // leftover.
        EXPECT_TRUE(fs::is_empty(scene.tmp)) << fs::directory_iterator(scene.tmp)->path();
    }
}

// Each case's name becomes its test name, so the names must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrontEnd, ::testing::ValuesIn(cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FrontEndOutput, HyphenNamesAnOrdinaryFile) {
    Scene s;
    write_image(s.dir / "p_1.png", testing_support::ramp_gray(20, 20));
    write_image(s.dir / "p_2.png", testing_support::ramp_gray(20, 20));
    // The command runs in the scene directory, so the relative inputs and the output "-" resolve
    // there. The check below shows that "-" becomes a file of that name rather than stdout.
    const auto r = testing_support::run_command(
        {testing_support::glimmerscan_bin(), "--type", "image", "--input", "p_1.png", "--input",
         "p_2.png", "--output", "-"},
        s.dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(s.dir / "-"), empty_document("image"));
}

// OpenCV and its video backends have their own say when a file does not open as a video;
// the program reports the outcome in its own words only, unless the user asks for the
// library's messages with OPENCV_LOG_LEVEL.
TEST(FrontEndOutput, LibraryMessagesOnlyWhenAskedFor) {
    Scene s;
    write_file(s.dir / "v.mp4", "no video here");
    const std::vector<std::string> args = {testing_support::glimmerscan_bin(), "--type", "video", "--input",
                                           s.at("v.mp4"), "--output", s.out.string()};
    struct Case { const char* name; testing_support::ChildProcess::Env env; bool library_speaks; };
    // The same unreadable video is run twice: once with the default environment, and once with
    // OPENCV_LOG_LEVEL asking for library warnings.
    const Case cases[] = {
        {"default", {}, false},
        {"asked for", {{"OPENCV_LOG_LEVEL", "WARNING"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ChildProcess run(args, c.env);
        EXPECT_EQ(run.wait().shell_status(), 2);
        const std::string ours = "Need at least 2 frames.\n";
        const std::string err = run.err();
        if (c.library_speaks) {
            // When the library speaks, stderr must be longer than the program's own message and
            // still end with it.
            ASSERT_GT(err.size(), ours.size()) << err;
            EXPECT_EQ(err.substr(err.size() - ours.size()), ours);
        } else {
            EXPECT_EQ(err, ours);
        }
    }
}

}  // namespace
