/*
 * Builds the recorded run shared by the report tests. It draws phone-screen frames with OpenCV,
 * writes them as PNG files in a temporary directory, and fills in a summary, per-frame trace data,
 * an extra series, scenes and findings that point at those frames. provider() reads a frame back
 * from disk only when asked. still_trace builds a uniform trace with chosen similarity dips, and
 * run_python runs a Python script so tests can inspect generated output.
 */
#include "report_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace report_testing {

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr int kFrames = 40;

// A list page; `offset` scrolls it sideways, `white` blanks it, `box` lights a small
// region (the changed area of the region finding).
cv::Mat phone_frame(int offset, bool white, bool box) {
    // A near-white background, so the all-white frame 38 still differs from the rest.
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(248, 246, 244));
    if (white) {
        img.setTo(cv::Scalar(255, 255, 255));
        return img;
    }
    // A 110-pixel header bar; the title moves left by offset while the bar itself stays put.
    cv::rectangle(img, cv::Rect(0, 0, kWidth, 110), cv::Scalar(140, 80, 30), cv::FILLED);
    cv::putText(img, "Settings", cv::Point(30 - offset, 75), cv::FONT_HERSHEY_SIMPLEX, 1.6,
                cv::Scalar(255, 255, 255), 3, cv::LINE_AA);
    // Eight rows, 100 pixels apart from y = 140: the last starts at 840 and its divider at 935
    // stays inside the 960-pixel height.
    for (int row = 0; row < 8; ++row) {
        const int y = 140 + row * 100;
        // The colour channels vary by row; for row 7 they are 280 % 255 = 25, 225 and 60.
        const cv::Scalar colour((row * 40) % 255, 120 + row * 15, 200 - row * 20);
        cv::circle(img, cv::Point(60 - offset, y + 40), 28, colour, cv::FILLED, cv::LINE_AA);
        cv::rectangle(img, cv::Rect(110 - offset, y + 20, 300, 18), cv::Scalar(60, 60, 60), cv::FILLED);
        cv::rectangle(img, cv::Rect(110 - offset, y + 50, 200, 12), cv::Scalar(170, 170, 170), cv::FILLED);
        cv::line(img, cv::Point(0, y + 95), cv::Point(kWidth, y + 95), cv::Scalar(225, 225, 225), 2);
    }
    if (box) {
        // Same rectangle as the region finding's outline below, so the outline marks the changed
        // area.
        cv::rectangle(img, cv::Rect(360, 420, 140, 90), cv::Scalar(40, 200, 250), cv::FILLED);
    }
    return img;
}

}  // namespace

RecordedRun::RecordedRun(const testing_support::TempDir& dir) {
    // The input name carries a comma, quotes and markup, so every writer that shows it must escape
    // it.
    summary.inputs = {(dir.path() / ("rec, \"one\" " + kMarkup + ".mp4")).string()};
    summary.input_type = "video";
    summary.frame_width = kWidth;
    summary.frame_height = kHeight;
    summary.changed_params = {{"stable_ratio", "0.9", "option"},
                              {"step_name", "Ünlock & <b>swipe</b>", "file"}};
    summary.wall_time_s = 1.25;

    report::Series change{"full_frame_change " + kMarkup, {}};
    for (int i = 0; i < kFrames; ++i) {
        // Frames 16 to 29 scroll with an offset of (i - 15) * 30, from 30 pixels at frame 16 to
        // 420 at frame 29.
        const bool swiping = i >= 16 && i < 30;
        const cv::Mat img = phone_frame(swiping ? (i - 15) * 30 : 0, i == 38, i >= 5 && i <= 7);
        const auto path = dir / ("frame_" + std::to_string(i) + ".png");
        // The zero-byte file does not decode, so the provider returns an empty image for this
        // frame.
        if (i == unreadable_frame) {
            testing_support::write_file(path, "");
        } else {
            testing_support::write_image(path, img);
        }
        frame_files.push_back(path.string());

        report::TraceFrame f;
        f.index = i;
        // 60 fps rounded half up to whole milliseconds: frame 1 gives (1000 + 30) / 60 = 17, so
        // 5017; frame 39 gives 5650.
        f.timestamp_ms = 5000 + (i * 1000 + 30) / 60;
        // Similarity falls to 0.412 at frame 16 and rises by 0.01 per frame to 0.542 at frame 29;
        // frames 38 and 39 drop to 0.25.
        f.similarity = swiping ? static_cast<float>((412 + 10 * (i - 16)) / 1000.0) : (i == 38 || i == 39 ? 0.25f : 0.999f);
        f.name = "video:frame=" + std::to_string(i);
        trace.frames.push_back(f);
        // Frame 3 is NaN, so consumers of the series must cope with a missing value.
        change.values.push_back(i == 3 ? std::nan("") : swiping ? 0.3 + 0.01 * i : 0.001 * i);
    }
    // Names that need quoting in CSV and escaping in HTML.
    trace.frames[2].name = "shot, with comma";
    trace.frames[3].name = "say \"cheese\"";
    trace.frames[4].name = "two\nlines";
    trace.frames[6].name = kMarkup;
    trace.frames[8].name = "Ünïcode 画面";
    trace.series.push_back(change);

    // The second scene ends at 30 and the third starts at 32, leaving a gap between them.
    trace.scenes = {{0, 15, "STABLE"}, {15, 30, "ANIMATOR"}, {32, 40, "STABLE"}};

    // Times come from the trace, and video times are offsets from frame 0 (5000 ms). For frames 5
    // to 7, start is 5083 and end is 5117, so video times are 83 to 117 and the duration is 34 ms.
    const auto finding = [&](const std::string& type, const std::string& scene, int first, int last) {
        report::Finding f;
        f.flash_type = type;
        f.scene = scene;
        f.start_frame = first;
        f.end_frame = last;
        f.start_time_ms = trace.frames[first].timestamp_ms;
        f.end_time_ms = trace.frames[last].timestamp_ms;
        f.video_start_time_ms = f.start_time_ms - trace.frames[0].timestamp_ms;
        f.video_end_time_ms = f.end_time_ms - trace.frames[0].timestamp_ms;
        f.during_time_ms = f.end_time_ms - f.start_time_ms;
        f.path_start = trace.frames[first].name;
        f.path_end = trace.frames[last].name;
        return f;
    };
    trace.findings.push_back(finding("stable_video", "STABLE", 0, 1));
    report::Finding region = finding("stable_white_trans", "STABLE", 5, 7);
    region.outline = report::Outline{360, 420, 140, 90};
    trace.findings.push_back(region);
    // 14 frames, more than a filmstrip shows, so its frames get sampled.
    trace.findings.push_back(finding("motional_swipe_pure", "ANIMATOR", 16, 29));
    trace.findings.push_back(finding("stable_content", "STABLE", 38, 39));
}

report::FrameProvider RecordedRun::provider() const {
    // The init-capture copies the file list into the lambda, so the provider does not refer back
    // to this RecordedRun. An index out of range gives an empty Mat.
    return [files = frame_files](int32_t index) {
        if (index < 0 || static_cast<std::size_t>(index) >= files.size()) {
            return cv::Mat();
        }
        return cv::imread(files[static_cast<std::size_t>(index)], cv::IMREAD_COLOR);
    };
}

// Frames are 40 ms apart; each dip's place must be below count, because it is used as an index
// without a check.
report::RunTrace still_trace(std::size_t count, const std::vector<std::pair<std::size_t, float>>& dips) {
    report::RunTrace trace;
    trace.frames.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        trace.frames[i].index = static_cast<int32_t>(i);
        trace.frames[i].timestamp_ms = static_cast<int64_t>(i) * 40;
        trace.frames[i].name = "f" + std::to_string(i) + ".png";
        trace.frames[i].similarity = 1.0f;
    }
    for (const auto& [place, similarity] : dips) {
        trace.frames[place].similarity = similarity;
    }
    return trace;
}

std::string run_python(const std::string& script, const std::vector<std::string>& args) {
    // The arguments follow -c and the script, so the script receives them as its command-line
    // arguments.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const testing_support::CommandResult r = testing_support::run_command(argv);
    // A nonzero exit fails the test, but stdout is still returned to the caller.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

}  // namespace report_testing
