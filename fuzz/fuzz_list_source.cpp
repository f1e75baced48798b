// List files through the list source, in a temporary directory with a few real images:
// no crash; every frame names an existing path in absolute form, numbered by position,
// timed by the interval or by its stem; the only errors are the documented ones.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "sources/list_source.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::string& list) {
    std::cerr << "property violated: " << what << "\nlist:\n" << list << "\n";
    std::abort();
}

// A directory with img_10.png, b 20.png (a space in the name), sub/c_30.png and the list
// file itself. Every "@" in the fuzzed list stands for this directory and a "/", so that
// lines reach the real images; the working directory stays the fuzzer's.
const fs::path& workdir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-list-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        const fs::path d(pattern);
        fs::create_directory(d / "sub");
        const cv::Mat img(4, 4, CV_8UC1, cv::Scalar(128));
        for (const char* name : {"img_10.png", "b 20.png", "sub/c_30.png"}) {
            cv::imwrite((d / name).string(), img);
        }
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& dir = workdir();
    FuzzedDataProvider in(data, size);
    app::SourceOptions options;
    options.frame_interval_ms = in.ConsumeBool() ? in.ConsumeIntegral<int64_t>() : 0;
    std::string list;
    for (const char c : in.ConsumeRemainingBytesAsString()) {
        if (c == '@') {
            list += dir.string() + "/";
        } else {
            list += c;
        }
    }
    const fs::path list_file = dir / "list.txt";
    {
        std::ofstream out(list_file, std::ios::binary | std::ios::trunc);
        out << list;
    }
    flash::FrameList frames;
    try {
        frames = app::load_list_frames(list_file.string(), options);
    } catch (const std::overflow_error&) {
        return 0;  // interval times index beyond int64: reported
    } catch (const fs::filesystem_error&) {
        return 0;  // an existence query that failed for another reason than "not there"
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const flash::FrameRecord& f = frames[i];
        if (f.index != static_cast<int32_t>(i)) fail("index is not the position", list);
        if (f.path != f.display_path) fail("display path differs from path", list);
        const fs::path p(f.path);
        if (!p.is_absolute()) fail("relative path " + f.path, list);
        if (!fs::exists(p)) fail("frame that does not exist: " + f.path, list);
        if (options.frame_interval_ms > 0 &&
            f.timestamp_ms != options.frame_interval_ms * static_cast<int64_t>(i)) {
            fail("timestamp is not interval times index", list);
        }
        if (options.frame_interval_ms <= 0 && f.timestamp_ms < 0) fail("negative stem time", list);
    }
    return 0;
}
