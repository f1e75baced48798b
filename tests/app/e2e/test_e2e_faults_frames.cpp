// Frames that misbehave: a frame file that vanishes after the similarity pass, a video cut
// off in the middle, frames of a single pixel and one frame of 8000 x 8000 pixels. None of
// them may crash a run or end it with anything but a document or a documented error.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "child_process.hpp"
#include "detectors/detector_set.hpp"
#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "region_recordings.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using nlohmann::json;

// Findings of a finished run: frames in range, sorted by start, never overlapping.
void expect_well_formed(const std::vector<flash::FlashFinding>& findings, int32_t frame_count) {
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const flash::FlashFinding& f = findings[i];
        EXPECT_LE(0, f.start_frame);
        EXPECT_LE(f.start_frame, f.end_frame);
        EXPECT_LT(f.end_frame, frame_count);
        if (i > 0) {
            EXPECT_LT(findings[i - 1].end_time_ms, f.start_time_ms);
        }
    }
}

// The detectors are built after the similarity pass and the scene segmentation, so a
// factory that deletes a frame file first makes that frame vanish exactly between the
// pass and the detectors. Every frame in turn, in a still scene (region mode) and in a
// follow-hand step (one SPECIAL scene over all frames). The detectors meet the unreadable
// frame where they read it: no scene loses its findings to an error.
TEST(E2EFaultFrames, FrameFileVanishingAfterTheSimilarityPass) {
    using Writer = ts::RegionRecording (*)(const fs::path&);
    const Writer writers[] = {ts::write_blink_recording, ts::write_level_fade_recording,
                              ts::write_content_flash_recording};
    for (const Writer write : writers) {
        for (const std::string operation : {"", "follow_hand_swipe"}) {
            for (int vanishing = -1; vanishing < 20; ++vanishing) {
                SCOPED_TRACE(operation + " without frame " + std::to_string(vanishing));
                ts::TempDir dir;
                const ts::RegionRecording rec = write(dir.path());
                ASSERT_EQ(rec.files.size(), 20u);
                flash::FileFeed feed(ts::region_frames(rec));
                flash::FlashParams params;
                params.region_mode.stable_max_rect_area_ratio = ts::region_max_rect_area_ratio;
                params.segmentation.stable_ratio = ts::region_stable_ratio;
                params.step.operation_type = operation;
                params.step.video_start_timestamp = ts::region_first_timestamp;
                const auto factory = [&](const flash::FlashParams& p) {
                    if (vanishing >= 0) {
                        fs::remove(rec.files[static_cast<std::size_t>(vanishing)]);
                    }
                    return flash::make_default_detectors(p);
                };
                flash::Analysis analysis;
                ASSERT_NO_THROW(analysis = flash::ImageFlashAnalyzer(params, factory).run(feed));
                expect_well_formed(analysis.findings, 20);
                EXPECT_TRUE(analysis.lost_segments.empty()) << analysis.lost_segments.front().error;
                if (vanishing < 0 && operation.empty()) {
                    // Sanity: with every file in place region mode reports the derived flash.
                    ASSERT_EQ(analysis.findings.size(), 1u);
                    EXPECT_EQ(flash::flash_type_name(analysis.findings[0].flash_type), rec.flash_type);
                }
            }
        }
    }
}

struct Outcome {
    ts::ChildProcess::Exit exit;
    std::string err;
    json document;  // null when none was written
};

Outcome run_glimmerscan(std::vector<std::string> args, const fs::path& out, const fs::path& tmp) {
    args.insert(args.begin(), ts::glimmerscan_bin());
    args.insert(args.end(), {"--output", out.string()});
    ts::ChildProcess run(args, {{"TMPDIR", tmp.string()}});
    Outcome o{run.wait(), run.err(), json()};
    if (fs::exists(out)) {
        o.document = json::parse(ts::read_file(out));
        fs::remove(out);
    }
    return o;
}

void expect_document(const Outcome& o, const std::string& input_type) {
    EXPECT_EQ(o.exit.shell_status(), 0) << o.err;
    ASSERT_TRUE(o.document.is_object()) << o.err;
    EXPECT_EQ(o.document.at("input_type"), input_type);
    EXPECT_TRUE(o.document.at("findings").is_array());
}

TEST(E2EFaultFrames, TinyFramesGiveADocument) {
    // Sizes below the 5 x 5 kernels of dilation and morphology, down to one pixel; the
    // levels blink so that neighbouring frames differ.
    const cv::Size sizes[] = {{1, 1}, {7, 1}, {1, 7}, {2, 2}, {4, 4}};
    const int levels[] = {10, 10, 240, 10, 10, 240, 240, 10};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ts::TempDir dir;
        fs::create_directory(dir / "frames");
        std::string list;
        for (int i = 0; i < 8; ++i) {
            const fs::path file = dir / "frames" / ("f_" + std::to_string(i * 40) + ".png");
            ts::write_image(file, ts::flat_gray(size.height, size.width, levels[i]));
            list += file.string() + "\n";
        }
        ts::write_file(dir / "list.txt", list);
        for (const std::string slots : {"0", "8"}) {
            expect_document(run_glimmerscan({"--type", "dir", "--input", (dir / "frames").string(),
                                             "--io-ring-slots", slots},
                                            dir / "out.json", dir.path()),
                            "dir");
        }
        expect_document(run_glimmerscan({"--type", "list", "--input", (dir / "list.txt").string()},
                                        dir / "out.json", dir.path()),
                        "list");
    }
}

TEST(E2EFaultFrames, HugeFrameGivesADocument) {
    ts::TempDir dir;
    // 8000 x 8000: 64 million pixels a gray frame, 192 MB a colour one.
    cv::Mat before = ts::ramp_gray(8000, 8000);
    cv::Mat after = before.clone();
    after(cv::Rect(1000, 1000, 3000, 2000)).setTo(255);
    ts::write_image(dir / "a_100.png", before);
    ts::write_image(dir / "a_200.png", after);
    expect_document(run_glimmerscan({"--type", "image", "--input", (dir / "a_100.png").string(), "--input",
                                     (dir / "a_200.png").string()},
                                    dir / "out.json", dir.path()),
                    "image");
}

TEST(E2EFaultFrames, VideoCutOffMidStream) {
    ts::TempDir dir;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 40; ++i) {
        frames.push_back(ts::ramp_gray(96, 128, i * 5));
    }
    for (const std::string name : {"clip.mp4", "clip.avi"}) {
        ts::write_video(dir / name, frames, 25.0);
        const std::string whole = ts::read_file(dir / name);
        for (const double kept : {0.1, 0.5, 0.9, 0.99}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(kept));
            const fs::path cut = dir / ("cut_" + name);
            ts::write_file(cut, whole.substr(0, static_cast<std::size_t>(kept * static_cast<double>(whole.size()))));
            const fs::path tmp = dir / "tmp";
            fs::create_directories(tmp);
            const Outcome o = run_glimmerscan({"--type", "video", "--input", cut.string()}, dir / "out.json", tmp);
            // Whatever the decoder still recovers: a document, or too few frames.
            if (o.exit.shell_status() == 0) {
                expect_document(o, "video");
            } else {
                EXPECT_EQ(o.exit.shell_status(), 2);
                EXPECT_TRUE(o.document.is_null());
                EXPECT_EQ(o.err.substr(o.err.size() - std::string("Need at least 2 frames.\n").size()),
                          "Need at least 2 frames.\n");
            }
            EXPECT_TRUE(fs::is_empty(tmp));  // the frame directory went with the run
        }
    }
}

}  // namespace
