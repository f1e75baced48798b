// Golden per-frame traces: small generated clips are analysed and every frame's stored
// similarity, the scene list and the findings are compared line by line with a committed
// trace. A change anywhere in the metrics, the segmentation or the detectors shows up as
// the first frame whose trace differs. After a deliberate change of results, regenerate
// the traces with GLIMMERSCAN_UPDATE_GOLDEN=1 and review the diff.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "region_recordings.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string trace_of(const flash::FrameList& files, const flash::FlashParams& params) {
    flash::FileFeed feed(files);
    const flash::Analysis analysis = flash::ImageFlashAnalyzer(params).run(feed);
    const flash::FrameList& frames = analysis.frames;
    const std::vector<flash::FlashFinding>& findings = analysis.findings;
    std::ostringstream out;
    for (const flash::FrameRecord& f : frames) {
        char sim[32];
        std::snprintf(sim, sizeof sim, "%.9g", static_cast<double>(f.similarity));
        out << "frame " << f.index << " t=" << f.timestamp_ms << " sim=" << sim << '\n';
    }
    for (const flash::SceneSegment& s : analysis.scenes) {
        out << "scene " << flash::scene_name(s.scene_type) << ' ' << s.start << ' ' << s.end << '\n';
    }
    for (const flash::FlashFinding& f : findings) {
        out << "finding " << flash::flash_type_name(f.flash_type) << ' ' << flash::scene_name(f.scene) << " frames " << f.start_frame << '-'
            << f.end_frame << " ms " << f.start_time_ms << '-' << f.end_time_ms << " during "
            << f.during_time_ms << '\n';
    }
    return out.str();
}

void expect_matches_golden(const std::string& name, const std::string& trace) {
    const fs::path golden = testing_support::source_dir() / "tests" / "golden" / (name + ".trace");
    if (std::getenv("GLIMMERSCAN_UPDATE_GOLDEN") != nullptr) {
        testing_support::write_file(golden, trace);
        return;
    }
    const std::string expected = testing_support::read_file(golden);
    ASSERT_FALSE(expected.empty()) << "missing golden trace " << golden;
    std::istringstream want(expected);
    std::istringstream got(trace);
    std::string w;
    std::string g;
    for (int line = 1;; ++line) {
        const bool more_w = static_cast<bool>(std::getline(want, w));
        const bool more_g = static_cast<bool>(std::getline(got, g));
        if (!more_w && !more_g) {
            return;
        }
        ASSERT_EQ(more_w ? w : "<end>", more_g ? g : "<end>") << name << ": first difference at line " << line;
    }
}

flash::FlashParams region_params() {
    flash::FlashParams p;
    p.region_mode.stable_max_rect_area_ratio = testing_support::region_max_rect_area_ratio;
    p.segmentation.stable_ratio = testing_support::region_stable_ratio;
    return p;
}

using RecordingWriter = std::function<testing_support::RegionRecording(const fs::path&)>;

struct RegionCase {
    const char* name;
    RecordingWriter write;
};

TEST(GoldenTraces, StillScreenRegionRecordings) {
    const RegionCase cases[] = {
        {"region_blink", testing_support::write_blink_recording},
        {"region_level_fade", testing_support::write_level_fade_recording},
        {"region_content_flash", testing_support::write_content_flash_recording},
    };
    for (const RegionCase& c : cases) {
        TempDir dir;
        const testing_support::RegionRecording rec = c.write(dir.path());
        flash::FrameList frames = testing_support::region_frames(rec);
        expect_matches_golden(c.name, trace_of(frames, region_params()));
    }
}

// A 60 fps screen that stands still, scrolls a textured page for 30 frames, passes
// through one white frame, and stands still again; analysed with a swipe step so every
// detector kind takes part.
TEST(GoldenTraces, ScrollingSwipeWithWhiteFrame) {
    TempDir dir;
    flash::FrameList frames;
    cv::Mat page(640, 180, CV_8UC1);
    for (int r = 0; r < page.rows; ++r) {
        for (int c = 0; c < page.cols; ++c) {
            page.at<uint8_t>(r, c) = static_cast<uint8_t>(((r / 16) % 2 == 0 ? 200 : 90) + (c % 9) * 4 + (r * 7) % 5);
        }
    }
    for (int i = 0; i < 90; ++i) {
        int offset = 0;
        if (i >= 30 && i < 60) offset = (i - 30) * 8;
        if (i >= 60) offset = 240;
        cv::Mat frame = page(cv::Rect(0, offset, 180, 320)).clone();
        frame.row(i % 320).setTo(i % 7);  // a moving spinner line keeps still frames apart
        if (i == 45) frame.setTo(250);
        const std::string name = "f_" + std::to_string(i) + ".png";
        testing_support::write_image(dir / name, frame);
        flash::FrameRecord f;
        f.path = (dir / name).string();
        f.index = i;
        f.timestamp_ms = (i * 1000 + 30) / 60;
        frames.push_back(f);
    }
    flash::FlashParams params;
    params.step.operation_type = "normal_swipe";
    expect_matches_golden("scrolling_swipe", trace_of(frames, params));
}

}  // namespace
