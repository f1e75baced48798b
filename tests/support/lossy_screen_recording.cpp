/*
 * Builds synthetic phone-screen recordings and encodes them as H.264. write_lossy_screen_recording
 * clones the page from text_page for each frame, optionally paints the moving stripe clip into
 * clip_area, and adds capture noise from one generator seeded with a constant, so one
 * LossyRecording gives the same frames on every run. write_h264_video writes the frames as
 * numbered PNGs into a scratch directory and has ffmpeg encode them with libx264 in yuv420p.
 */
#include "lossy_screen_recording.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "test_support.hpp"

namespace testing_support {

namespace {

// Page size in pixels, portrait: 360 columns by 640 rows.
constexpr int kWidth = 360;
constexpr int kHeight = 640;

// The clip's picture number k: diagonal stripes that move 6 pixels a picture.
void draw_clip(cv::Mat& page, const cv::Rect& area, int k) {
    // A view into the page, not a copy, so the stripes are drawn straight into the frame.
    cv::Mat clip = page(area);
    for (int y = 0; y < clip.rows; ++y) {
        for (int x = 0; x < clip.cols; ++x) {
            // Stripes are 12 pixels wide along the diagonal, and each picture shifts them by 6,
            // half a stripe. Level 40 gives the colour (40, 235, 90) and level 210 gives (210,
            // 150, 90).
            const int v = ((x + y + 6 * k) / 12) % 2 == 0 ? 40 : 210;
            clip.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(v), static_cast<uchar>(255 - v / 2), 90);
        }
    }
}

}  // namespace

// Every element is drawn at a fixed place, so each call returns the same picture. The six list
// rows start at 96 + 52 i, and the last separator is at row 406, just above the card at row 410.
cv::Mat text_page() {
    cv::Mat page(kHeight, kWidth, CV_8UC3, cv::Scalar(246, 246, 246));
    page.rowRange(0, 24).setTo(cv::Scalar(60, 60, 60));  // status bar
    cv::putText(page, "12:41", cv::Point(12, 17), cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(255, 255, 255), 1,
                cv::LINE_AA);
    page.rowRange(24, 80).setTo(cv::Scalar(160, 90, 30));  // app bar
    cv::putText(page, "Inbox", cv::Point(16, 62), cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255, 255, 255), 2,
                cv::LINE_AA);
    const char* const lines[] = {"Meeting moved to Thursday", "Your order has shipped", "Photos from the trip",
                                 "Re: quarterly numbers", "Lunch tomorrow?", "Invoice 2291 attached"};
    for (int i = 0; i < 6; ++i) {
        const int top = 96 + 52 * i;
        cv::circle(page, cv::Point(34, top + 20), 16, cv::Scalar(80 + 25 * i, 140, 200 - 20 * i), cv::FILLED,
                   cv::LINE_AA);
        cv::putText(page, lines[i], cv::Point(62, top + 18), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(30, 30, 30), 1,
                    cv::LINE_AA);
        cv::putText(page, "tap to open the whole message", cv::Point(62, top + 36), cv::FONT_HERSHEY_SIMPLEX, 0.38,
                    cv::Scalar(120, 120, 120), 1, cv::LINE_AA);
        cv::line(page, cv::Point(16, top + 50), cv::Point(kWidth - 16, top + 50), cv::Scalar(220, 220, 220));
    }
    // A 328 x 200 view. The gradient stays in range: blue runs 120 to 201, green 90 to 189 and red
    // 200 down to 91.
    cv::Mat card = page(cv::Rect(16, 410, kWidth - 32, 200));
    for (int y = 0; y < card.rows; ++y) {
        for (int x = 0; x < card.cols; ++x) {
            card.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(120 + x / 4), static_cast<uchar>(90 + y / 2),
                                                 static_cast<uchar>(200 - x / 3));
        }
    }
    return page;
}

void add_capture_noise(cv::Mat& frame, cv::RNG& rng) {
    cv::Mat noise(frame.size(), CV_8UC1);
    // Values are uniform in [0, 40), so about one pixel in 40 comes out as 0.
    rng.fill(noise, cv::RNG::UNIFORM, 0, 40);
    // The mask selects only the zero pixels. cv::add saturates, so a pixel already at 255 keeps
    // 255.
    cv::add(frame, cv::Scalar::all(1), frame, noise == 0);
}

void write_h264_video(const std::filesystem::path& video, const std::vector<cv::Mat>& frames, double fps) {
    const std::filesystem::path ffmpeg = program_on_path("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    // For example, out/clip.mp4 uses out/clip_frames as its scratch directory.
    const std::filesystem::path dir = video.parent_path() / (video.stem().string() + "_frames");
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        // Four-digit zero-padded names in frame order, which the f%04d.png input pattern below
        // reads back in sequence from f0000.png.
        std::snprintf(name, sizeof name, "f%04zu.png", i);
        write_image(dir / name, frames[i]);
    }
    // ffmpeg gets its stdin closed by -nostdin and is told to overwrite an existing output by -y.
    // The frame rate is passed as text, for example "60.000000".
    const CommandResult encoded = run_command(
        {ffmpeg.string(), "-nostdin", "-v", "error", "-y", "-framerate", std::to_string(fps), "-i",
         (dir / "f%04d.png").string(), "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-threads", "1",
         "-pix_fmt", "yuv420p", video.string()});
    // On failure the assertion returns at once, so the scratch frames stay on disk.
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    std::filesystem::remove_all(dir);
}

void write_lossy_screen_recording(const std::filesystem::path& video, const LossyRecording& recording) {
    const cv::Mat page = text_page();
    // A fixed seed makes the noise, and so the encoded video, repeat from run to run.
    cv::RNG rng(11);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < recording.frames; ++i) {
        cv::Mat frame = page.clone();
        // A clip_every of 0 skips the clip and also avoids a division by zero. With clip_every 3,
        // frames 0 to 2 show picture 0 and frames 3 to 5 show picture 1.
        if (recording.clip_every > 0) {
            draw_clip(frame, recording.clip_area, i / recording.clip_every);
        }
        // Noise is added after the clip, so frames that show the same clip picture still differ.
        add_capture_noise(frame, rng);
        frames.push_back(frame);
    }
    write_h264_video(video, frames, recording.fps);
}

}  // namespace testing_support
