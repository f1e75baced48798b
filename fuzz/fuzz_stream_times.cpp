// A video file's frame times through FFmpeg's demuxer, then the timing a run derives from
// them (constant rate or not, the rate of analysis, the grid of slots): no crash, hang or
// leak on any file; the times start at 0, are finite and never decrease; the grid shows
// frames of the recording in order and ends with its last frame; the only error is the
// documented one for a grid longer than a day.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "sources/slot_grid.hpp"
#include "sources/stream_times.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
    std::cerr << "property violated: " << what << "\n";
    std::abort();
}

// One file for every input, without an extension, so that the demuxer is chosen by the
// content alone.
const std::string& input_file() {
    static const std::string file = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-stream-times-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        std::atexit([] { std::remove(input_file().c_str()); });
        return pattern;
    }();
    return file;
}

void check_times(const app::StreamTimes& t) {
    const auto& times = t.times_ms;
    if (!times.empty() && times.front() != 0.0) fail("first time is not 0");
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i])) fail("time that is not finite");
        if (i > 0 && times[i] < times[i - 1]) fail("time that decreases");
    }
    const auto n = static_cast<int64_t>(times.size());
    if (t.untimed < 0 || t.untimed > n || t.repeated < 0 || t.repeated > n || t.went_back < 0 || t.went_back > n) {
        fail("count of settled frames out of range");
    }
    if (!(t.average_rate >= 0.0) || !std::isfinite(t.average_rate)) fail("average rate not finite and >= 0");
}

void check_grid(const app::SlotGrid& grid, std::size_t frames) {
    if (grid.frames != static_cast<int32_t>(frames)) fail("grid counts other frames");
    if (grid.slots() < 1 || grid.slots() > app::kMaxGridSlots + 1) fail("grid of no slots or too many");
    for (int32_t k = 0; k < grid.slots(); ++k) {
        const int32_t f = grid.frame_of_slot[static_cast<std::size_t>(k)];
        if (f < 0 || f >= grid.frames) fail("slot shows no frame of the recording");
        if (k > 0 && f < grid.frame_of_slot[static_cast<std::size_t>(k) - 1]) fail("slots go back");
    }
    if (grid.frame_of_slot.back() != grid.frames - 1) fail("grid does not end with the last frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = input_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::optional<app::StreamTimes> times = app::read_stream_times(file);
    if (!times) {
        return 0;
    }
    check_times(*times);
    // As a run times a video: constant rate is judged on the container's rate (30 per second
    // when it states none), the grid made at the rate of analysis.
    const bool stated = times->average_rate > 0.001;
    if (times->times_ms.size() < 2 || app::is_constant_rate(times->times_ms, stated ? times->average_rate : 30.0)) {
        return 0;
    }
    const double rate = app::analysis_rate(times->times_ms, stated ? times->average_rate : 0.0, 0.0);
    if (!(rate > 0.0)) fail("rate of analysis not above 0");
    try {
        check_grid(app::slot_grid(times->times_ms, rate), times->times_ms.size());
    } catch (const std::length_error&) {
        return 0;  // frame times that span more than a day: reported as an input error
    }
    return 0;
}
