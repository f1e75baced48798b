#pragma once

#include <string>
#include <vector>

#include "report/run_record.hpp"
#include "test_support.hpp"

namespace report_testing {

// Text with everything that breaks naive HTML, JSON-in-script or CSV writing.
inline const std::string kMarkup = "</script><img src=x onerror=alert(1)>";

// A recorded run: 40 phone-screen frames (540 x 960, 60 fps) written as real PNG files,
// three scenes with a gap between the second and the third, four findings (one at the
// first frame, one region finding with an outline, one longer than a filmstrip holds, one
// at the last frame), an extra series, one unreadable (zero-byte) frame, and names full of
// markup, quotes, commas, newlines and non-ASCII text.
struct RecordedRun {
    explicit RecordedRun(const testing_support::TempDir& dir);

    report::RunSummary summary;
    report::RunTrace trace;
    std::vector<std::string> frame_files;
    int unreadable_frame = 18;

    // Reads the frame's PNG file; empty when it does not decode.
    report::FrameProvider provider() const;
};

// A still screen of `count` frames, 40 ms apart, similarity 1 except the listed dips.
report::RunTrace still_trace(std::size_t count, const std::vector<std::pair<std::size_t, float>>& dips = {});

// Runs /usr/bin/python3 with a script and arguments; fails the test unless it exits 0.
std::string run_python(const std::string& script, const std::vector<std::string>& args);

}  // namespace report_testing
