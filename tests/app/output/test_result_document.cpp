/*
 * Tests the JSON result document and the file it is written to. build_result_document turns an
 * input type and a list of findings into a document, and result_document_text renders it with
 * two-space indentation, keys sorted at every level and a final newline. The string cases check
 * which characters are escaped and that invalid UTF-8 is replaced rather than rejected.
 * write_result_file must fully replace an existing file, and must report unwritable targets as
 * RunFailure without leaving a file behind.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/result_document.hpp"
#include "output/result_file.hpp"
#include "run/run_failure.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Sets every field of a finding (a 120 ms flash over frames 12 to 15), so every key appears in the
// expected text.
flash::FlashFinding sample_finding() {
    flash::FlashFinding f;
    f.start_time_ms = 1200;
    f.end_time_ms = 1320;
    f.during_time_ms = 120;
    f.video_start_time_ms = 1200;
    f.video_end_time_ms = 1320;
    f.flash_type = flash::FlashType::stable_white_trans;
    f.scene = flash::SceneType::STABLE;
    f.start_frame = 12;
    f.end_frame = 15;
    f.path_start = "video:frame=12";
    f.path_end = "video:frame=15";
    return f;
}

std::string text_of(const std::string& type, const std::vector<flash::FlashFinding>& findings) {
    return app::result_document_text(app::build_result_document(type, findings));
}

// Even with no findings, the findings key, input_type and version are all written.
TEST(ResultDocument, NoFindings) {
    EXPECT_EQ(text_of("dir", {}),
              "{\n"
              "  \"findings\": [],\n"
              "  \"input_type\": \"dir\",\n"
              "  \"version\": 1\n"
              "}\n");
}

TEST(ResultDocument, OneFindingKeysSortedAtEveryLevel) {
    EXPECT_EQ(text_of("video", {sample_finding()}),
              "{\n"
              "  \"findings\": [\n"
              "    {\n"
              "      \"during_time_ms\": 120,\n"
              "      \"end_frame\": 15,\n"
              "      \"end_time_ms\": 1320,\n"
              "      \"flash_type\": \"stable_white_trans\",\n"
              "      \"path_end\": \"video:frame=15\",\n"
              "      \"path_start\": \"video:frame=12\",\n"
              "      \"scene\": \"STABLE\",\n"
              "      \"start_frame\": 12,\n"
              "      \"start_time_ms\": 1200,\n"
              "      \"video_end_time_ms\": 1320,\n"
              "      \"video_start_time_ms\": 1200\n"
              "    }\n"
              "  ],\n"
              "  \"input_type\": \"video\",\n"
              "  \"version\": 1\n"
              "}\n");
}

TEST(ResultDocument, StringsUnescapedUtf8ExceptWhatJsonRequires) {
    flash::FlashFinding f = sample_finding();
    f.path_start = "/data/\xc3\xa9t\xc3\xa9/\xe5\xb8\xa7_1.png";  // "été", a CJK character
    f.path_end = "a\"b\\c\x01";
    const std::string text = text_of("list", {f, f});
    EXPECT_NE(text.find("\"path_start\": \"/data/\xc3\xa9t\xc3\xa9/\xe5\xb8\xa7_1.png\""), std::string::npos);
    EXPECT_NE(text.find("\"path_end\": \"a\\\"b\\\\c\\u0001\""), std::string::npos);
    // Order of findings is kept: two identical elements, both present.
    EXPECT_EQ(nlohmann::json::parse(text)["findings"].size(), 2u);
}

// Each invalid byte becomes U+FFFD (EF BF BD): the lone Latin-1 byte and the truncated lead byte
// at the end each give one replacement, and the result still parses.
TEST(ResultDocument, InvalidUtf8IsReplacedNotFatal) {
    flash::FlashFinding f = sample_finding();
    f.path_start = "/data/caf\xe9_1.png";  // Latin-1 byte
    f.path_end = "ok\xc3";                  // truncated sequence at the end
    std::string text;
    ASSERT_NO_THROW(text = text_of("dir", {f}));
    EXPECT_NE(text.find("\"path_start\": \"/data/caf\xef\xbf\xbd_1.png\""), std::string::npos);
    EXPECT_NE(text.find("\"path_end\": \"ok\xef\xbf\xbd\""), std::string::npos);
    EXPECT_TRUE(nlohmann::json::parse(text).is_object());
}

// The old 4096 bytes must not survive past the new three-byte content.
TEST(ResultFile, ReplacesAnExistingFile) {
    testing_support::TempDir dir;
    const fs::path out = dir / "o.json";
    testing_support::write_file(out, std::string(4096, 'x'));
    app::write_result_file(out.string(), "{}\n");
    EXPECT_EQ(testing_support::read_file(out), "{}\n");
}

// Three ways to fail: a missing parent directory, a path that is a directory, and /dev/full, where
// writing 100000 bytes fails because the device is full. Each must raise RunFailure with the
// message "Cannot write " followed by the path.
TEST(ResultFile, UnwritableTargetsAreReported) {
    testing_support::TempDir dir;
    const std::string missing = (dir / "no_dir" / "o.json").string();
    const std::string cases[] = {missing, dir.path().string(), "/dev/full"};
    for (const std::string& path : cases) {
        try {
            app::write_result_file(path, std::string(100000, 'y'));
            ADD_FAILURE() << "no error for " << path;
        } catch (const app::RunFailure& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write " + path);
        }
    }
    // A failed write leaves no file at the missing target.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::exists("/dev/full"));  // a device is never removed
}

}  // namespace
