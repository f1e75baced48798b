// The photosensitivity check's document: its exact text for a small check, and a file that
// cannot be written.
#include <gtest/gtest.h>

#include "report/photosensitivity_json.hpp"
#include "report/write_error.hpp"
#include "test_support.hpp"

namespace {

// Builds a failing check that is small enough to write out in full. The four general flashes lie
// four frames and 133 ms apart: for k = 0 they cover frames 3–5 at 100–167 ms, and for k = 3 they
// cover frames 15–17 at 499–566 ms. The one failing window spans 100–566 ms and names flashes 0 to
// 3.
report::PhotosensitivityCheck small_check() {
    report::PhotosensitivityCheck check;
    check.passes = false;
    check.field_width_share = 0.25;
    check.field_height_share = 0.5;
    check.field_width_px = 90;
    check.field_height_px = 320;
    check.general.max_per_second = 4;
    for (int k = 0; k < 4; ++k) {
        check.general.flashes.push_back({3 + 4 * k, 5 + 4 * k, 100 + 133 * k, 167 + 133 * k, {0, 8, 360, 600}});
    }
    check.general.failing_windows.push_back({100, 566, {0, 1, 2, 3}, {0, 8, 360, 600}});
    check.general.per_second = {0, 0, 1, 4};  // per frame: not part of the document
    check.red.max_per_second = 1;
    check.red.flashes.push_back({40, 44, 1333, 1467, {12, 20, 30, 40}});
    return check;
}

// Keys are sorted at every level, so "area" comes before "general", then "red", "verdict" and
// "version". The test pins the document's exact start and exact end, and checks the middle only
// through the last general flash.
TEST(PhotosensitivityJson, WritesTheDocumentWithSortedKeys) {
    const std::string expected = R"({
  "area": {
    "field_height": 320,
    "field_height_share": 0.5,
    "field_width": 90,
    "field_width_share": 0.25,
    "min_share": 0.25
  },
  "general": {
    "failing_windows": [
      {
        "area": {
          "height": 600,
          "width": 360,
          "x": 0,
          "y": 8
        },
        "end_time_ms": 566,
        "flashes": 4,
        "start_time_ms": 100
      }
    ],
    "flashes": [
)";
    const std::string text = report::photosensitivity_json_text(small_check());
    // ASSERT rather than EXPECT: the checks that follow read parts of the same text, so they would
    // only add noise once the start is wrong.
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    const std::string red = R"(  "red": {
    "failing_windows": [],
    "flashes": [
      {
        "area": {
          "height": 40,
          "width": 30,
          "x": 12,
          "y": 20
        },
        "end_frame": 44,
        "end_time_ms": 1467,
        "start_frame": 40,
        "start_time_ms": 1333
      }
    ],
    "max_per_second": 1
  },
  "verdict": "fail",
  "version": 1
}
)";
    // Without this bound, the unsigned subtraction below would wrap when the text is shorter than
    // expected, and substr would then throw instead of failing the check.
    ASSERT_GE(text.size(), red.size());
    EXPECT_EQ(text.substr(text.size() - red.size()), red);
    // The last general flash (k = 3: frames 15–17, 499–566 ms) closes the flash list and is
    // followed by "max_per_second": 4.
    EXPECT_NE(text.find(R"(        "end_frame": 17,
        "end_time_ms": 566,
        "start_frame": 15,
        "start_time_ms": 499
      }
    ],
    "max_per_second": 4
  },
)"),
              std::string::npos);
}

// The "missing" directory is never created, so opening the file fails. The error must name the
// exact path that was given.
TEST(PhotosensitivityJson, AFileThatCannotBeWrittenIsAWriteError) {
    testing_support::TempDir dir;
    const std::string path = (dir / "missing" / "check.json").string();
    try {
        report::write_photosensitivity_json(path, small_check());
        FAIL() << "no error";
    } catch (const report::WriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write " + path);
    }
    // The same check written to a path that does exist must match the in-memory text byte for
    // byte.
    report::write_photosensitivity_json((dir / "check.json").string(), small_check());
    EXPECT_EQ(testing_support::read_file(dir / "check.json"), report::photosensitivity_json_text(small_check()));
}

}  // namespace
