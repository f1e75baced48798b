// The photosensitivity check on frames made in memory: the guideline's cases (rate, area,
// red, the darker state, small changes, fades, fine patterns), where and when the flashes
// are, the one-second periods, the start and end of a recording, breaks, and frames told
// in any order from several threads.
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "flash/photosensitivity.hpp"

namespace {

using flash::PhotosensitivityVerdict;

constexpr int kWidth = 120;
constexpr int kHeight = 90;
const cv::Rect kWhole(0, 0, kWidth, kHeight);
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kGray127(127, 127, 127);  // the red's relative luminance

// Frame i at `fps`: `draw` paints it on a black frame from its time in seconds.
using Painter = std::function<void(cv::Mat& frame, double t)>;

std::vector<cv::Mat> frames_of(int count, double fps, const Painter& draw) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat f(kHeight, kWidth, CV_8UC3, kBlack);
        draw(f, i / fps);
        frames.push_back(f);
    }
    return frames;
}

// `base` everywhere, and `other` in `area` for the second half of each of `rate` periods a
// second (from the start of the recording on, or its first half with `other_first`).
Painter blink(double rate, cv::Scalar base, cv::Scalar other, cv::Rect area = kWhole, bool other_first = false) {
    return [=](cv::Mat& f, double t) {
        f.setTo(base);
        const bool second_half = static_cast<long>(std::floor(t * 2.0 * rate + 1e-9)) % 2 == 1;
        if (second_half != other_first) {
            f(area).setTo(other);
        }
    };
}

// A square of `share` of the frame in its middle.
cv::Rect square(double share) {
    const int side = static_cast<int>(std::lround(std::sqrt(share * kWidth * kHeight)));
    return {(kWidth - side) / 2, (kHeight - side) / 2, side, side};
}

// The level of gray whose relative luminance is `luminance`.
cv::Scalar gray_of(double luminance) {
    const double v = luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return cv::Scalar::all(std::round(v * 255));
}

flash::FrameList records(std::size_t count, double fps) {
    flash::FrameList list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i].index = static_cast<int32_t>(i);
        list[i].timestamp_ms = std::llround(static_cast<double>(i) * 1000.0 / fps);
    }
    return list;
}

PhotosensitivityVerdict check(const std::vector<cv::Mat>& frames, double fps,
                              flash::PhotosensitivityParams params = {}) {
    flash::PhotosensitivityMeter meter(params);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        meter.observe(static_cast<int32_t>(i), frames[i]);
    }
    return meter.finish(records(frames.size(), fps));
}

TEST(PhotosensitivityMeter, TheGuidelinesCases) {
    const struct {
        const char* name;
        double fps;
        double seconds;
        Painter draw;
        int general;  // most flashes in one second
        int red;
    } cases[] = {
        {"whole screen, 2 a second", 30, 5, blink(2, kBlack, kWhite), 2, 0},
        {"whole screen, 3 a second", 30, 5, blink(3, kBlack, kWhite), 3, 0},
        {"whole screen, 4 a second", 30, 5, blink(4, kBlack, kWhite), 4, 0},
        {"whole screen, 5 a second", 30, 5, blink(5, kBlack, kWhite), 5, 0},
        {"whole screen, 5 a second at 60 fps", 60, 5, blink(5, kBlack, kWhite), 5, 0},
        {"whole screen, 5 a second at 25 fps", 25, 5, blink(5, kBlack, kWhite), 5, 0},
        {"starting in the flash's other state", 30, 3, blink(5, kBlack, kWhite, kWhole, true), 5, 0},
        // 1.5 % of the frame is 13.5 % of the default field, 10 % fills it.
        {"1.5 % of the frame", 30, 3, blink(5, kBlack, kWhite, square(0.015)), 0, 0},
        {"10 % of the frame", 30, 3, blink(5, kBlack, kWhite, square(0.10)), 5, 0},
        {"saturated red against a gray as bright", 30, 3, blink(5, kGray127, kRed), 0, 5},
        {"red against black", 30, 3, blink(5, kBlack, kRed), 5, 5},
        {"the darker state at 0.85", 30, 3, blink(5, gray_of(0.85), kWhite), 0, 0},
        {"the darker state at 0.75", 30, 3, blink(5, gray_of(0.75), kWhite), 5, 0},
        {"a change of 0.06", 30, 3, blink(5, gray_of(0.30), gray_of(0.36)), 0, 0},
        {"slow fades, two seconds each way", 30, 8,
         [](cv::Mat& f, double t) {
             const double phase = std::fmod(t, 4.0);
             f.setTo(cv::Scalar::all(std::round(255 * (phase < 2 ? phase / 2 : (4 - phase) / 2))));
         },
         0, 0},
        {"single-pixel checks inverted 5 times a second", 30, 3,
         [](cv::Mat& f, double t) {
             const int odd = static_cast<int>(std::floor(t * 10 + 1e-9)) % 2;
             for (int y = 0; y < f.rows; ++y) {
                 for (int x = 0; x < f.cols; ++x) {
                     f.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x + y + odd) % 2 == 0 ? 255 : 0);
                 }
             }
         },
         0, 0},
        // Each square flashes where the other is dark: counted once, not twice.
        {"four large squares inverted 5 times a second", 30, 3,
         [](cv::Mat& f, double t) {
             const int odd = static_cast<int>(std::floor(t * 10 + 1e-9)) % 2;
             for (int q = 0; q < 4; ++q) {
                 const cv::Rect r((q % 2) * kWidth / 2, (q / 2) * kHeight / 2, kWidth / 2, kHeight / 2);
                 f(r).setTo(((q + q / 2) % 2 == odd) ? kWhite : kBlack);
             }
         },
         5, 0},
        // Four one-frame flashes at 60 fps, all within a quarter of a second.
        {"a burst of four", 60, 2,
         [](cv::Mat& f, double t) {
             const int i = static_cast<int>(std::lround(t * 60));
             f.setTo(i >= 30 && i <= 44 && (i - 30) % 4 == 0 ? kWhite : cv::Scalar::all(30));
         },
         4, 0},
        {"two flashes 1.5 s apart", 30, 3,
         [](cv::Mat& f, double t) {
             const int i = static_cast<int>(std::lround(t * 30));
             f.setTo(i == 15 || i == 16 || i == 60 || i == 61 ? kWhite : cv::Scalar::all(30));
         },
         1, 0},
        {"a page that turns white and stays", 30, 2,
         [](cv::Mat& f, double t) { f.setTo(t >= 0.5 ? kWhite : kBlack); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = static_cast<int>(std::lround(c.seconds * c.fps));
        const PhotosensitivityVerdict v = check(frames_of(count, c.fps, c.draw), c.fps);
        EXPECT_EQ(v.general.max_per_second, c.general);
        EXPECT_EQ(v.red.max_per_second, c.red);
        EXPECT_EQ(v.passes, c.general <= 3 && c.red <= 3);
        EXPECT_EQ(v.general.failing_windows.empty(), c.general <= 3);
        EXPECT_EQ(v.red.failing_windows.empty(), c.red <= 3);
        int most = 0;
        for (const int32_t n : v.general.per_second) {
            most = std::max(most, n);
        }
        EXPECT_EQ(most, c.general) << "the chart's highest second is the count's";
    }
}

TEST(PhotosensitivityMeter, FlashesRunFromTheirFirstChangedFrameToTheFrameTheyAreBack) {
    // Black, white at frame 10 only, black; then white at 20 to 22, black again.
    const auto frames = frames_of(40, 30, [](cv::Mat& f, double t) {
        const int i = static_cast<int>(std::lround(t * 30));
        f.setTo(i == 10 || (i >= 20 && i <= 22) ? kWhite : kBlack);
    });
    const PhotosensitivityVerdict v = check(frames, 30);
    ASSERT_EQ(v.general.flashes.size(), 2u);
    EXPECT_EQ(v.general.flashes[0].start_frame, 10);
    EXPECT_EQ(v.general.flashes[0].end_frame, 11);
    EXPECT_EQ(v.general.flashes[0].start_time_ms, 333);
    EXPECT_EQ(v.general.flashes[0].end_time_ms, 367);
    EXPECT_EQ(v.general.flashes[1].start_frame, 20);
    EXPECT_EQ(v.general.flashes[1].end_frame, 23);
    const flash::PixelRect whole{0, 0, kWidth, kHeight};
    EXPECT_EQ(v.general.flashes[1].area.width, whole.width);
    EXPECT_EQ(v.general.flashes[1].area.height, whole.height);
    EXPECT_EQ(v.general.max_per_second, 2);
    // The measures per frame: the change where it is largest, the reddest field.
    ASSERT_EQ(v.luminance_change.size(), 40u);
    EXPECT_TRUE(std::isnan(v.luminance_change[0]));
    EXPECT_NEAR(v.luminance_change[10], 1.0, 1e-9);
    EXPECT_NEAR(v.luminance_change[11], -1.0, 1e-9);
    EXPECT_NEAR(v.luminance_change[12], 0.0, 1e-9);
    EXPECT_NEAR(v.red_measure[10], 0.0, 1e-9);
}

TEST(PhotosensitivityMeter, TheAreaIsWhereItFlashedAndCountsPerField) {
    // A square of 10 % of the frame flashing 5 times a second in the middle.
    const cv::Rect area = square(0.10);
    const PhotosensitivityVerdict middle = check(frames_of(90, 30, blink(5, kBlack, kWhite, area)), 30);
    ASSERT_FALSE(middle.general.flashes.empty());
    for (const flash::PhotoFlash& f : middle.general.flashes) {
        // Cell edges lie on even pixels: the box is the square grown to them.
        EXPECT_LE(f.area.x, area.x);
        EXPECT_GE(f.area.x, area.x - 2);
        EXPECT_LE(f.area.y, area.y);
        EXPECT_GE(f.area.x + f.area.width, area.x + area.width);
        EXPECT_LE(f.area.x + f.area.width, area.x + area.width + 2);
        EXPECT_GE(f.area.y + f.area.height, area.y + area.height);
    }
    // With a field as large as the frame, the same square covers only a tenth of it.
    flash::PhotosensitivityParams whole_frame;
    whole_frame.photosensitivity_field_width = 1.0;
    whole_frame.photosensitivity_field_height = 1.0;
    const PhotosensitivityVerdict wide = check(frames_of(90, 30, blink(5, kBlack, kWhite, area)), 30, whole_frame);
    EXPECT_TRUE(wide.passes);
    EXPECT_EQ(wide.field.width_px, kWidth);
    EXPECT_EQ(wide.field.height_px, kHeight);

    // Two squares, each flashing 3 times a second, in turn: in opposite corners no field
    // holds both and each counts 3; side by side one field holds both and counts 6.
    const auto two = [](cv::Rect a, cv::Rect b) {
        return [a, b](cv::Mat& f, double t) {
            f.setTo(kBlack);
            const long phase = static_cast<long>(std::floor(t * 12 + 1e-9)) % 4;
            if (phase == 1) f(a).setTo(kWhite);
            if (phase == 3) f(b).setTo(kWhite);
        };
    };
    const cv::Rect corner_a(0, 0, 20, 20), corner_b(kWidth - 20, kHeight - 20, 20, 20), beside_a(20, 0, 20, 20);
    const PhotosensitivityVerdict apart = check(frames_of(90, 30, two(corner_a, corner_b)), 30);
    EXPECT_EQ(apart.general.max_per_second, 3);
    EXPECT_TRUE(apart.passes);
    const PhotosensitivityVerdict together = check(frames_of(90, 30, two(corner_a, beside_a)), 30);
    EXPECT_EQ(together.general.max_per_second, 6);

    // One area brightening and another darkening later is no flash: nothing went back.
    const PhotosensitivityVerdict one_way = check(frames_of(60, 30,
                                                            [](cv::Mat& f, double t) {
                                                                f.setTo(kBlack);
                                                                if (t >= 0.3) f(cv::Rect(0, 0, 40, 30)).setTo(kWhite);
                                                                f(cv::Rect(40, 0, 40, 30)).setTo(t >= 0.5 ? kBlack : kWhite);
                                                            }),
                                                  30);
    EXPECT_TRUE(one_way.general.flashes.empty());
}

TEST(PhotosensitivityMeter, FailingWindowsSpanThePeriodsOverTheLimit) {
    // Black for a second, 5 flashes a second for two seconds, black for a second, then
    // the same again: two windows.
    const auto frames = frames_of(180, 30, [](cv::Mat& f, double t) {
        const bool flashing = (t >= 1 && t < 3) || (t >= 4 && t < 6 - 1e-9);
        const bool white = flashing && static_cast<long>(std::floor(t * 10 + 1e-9)) % 2 == 1;
        f.setTo(white ? kWhite : kBlack);
    });
    const PhotosensitivityVerdict v = check(frames, 30);
    EXPECT_FALSE(v.passes);
    ASSERT_EQ(v.general.failing_windows.size(), 2u);
    const flash::FailingWindow& first = v.general.failing_windows[0];
    EXPECT_EQ(first.start_time_ms, 1100);
    EXPECT_EQ(first.end_time_ms, 3000);
    EXPECT_EQ(first.flashes.size(), 10u);
    EXPECT_EQ(v.general.failing_windows[1].start_time_ms, 4100);
    for (const flash::FailingWindow& w : v.general.failing_windows) {
        for (const std::size_t f : w.flashes) {
            EXPECT_GE(v.general.flashes[f].start_time_ms, w.start_time_ms);
            EXPECT_LE(v.general.flashes[f].end_time_ms, w.end_time_ms);
        }
        EXPECT_EQ(w.area.width, kWidth);
    }
    EXPECT_EQ(v.general.per_second[20], 0) << "before the first flash has ended";
}

TEST(PhotosensitivityMeter, NoFlashSpansAFrameThatCannotBeMeasured) {
    // White frames 10 and 12 around frame 11: two flashes when 11 is black, none when it
    // cannot be measured (nothing is known of what it showed).
    auto frames = frames_of(30, 30, [](cv::Mat& f, double t) {
        const int i = static_cast<int>(std::lround(t * 30));
        f.setTo(i == 10 || i == 12 ? kWhite : kBlack);
    });
    EXPECT_EQ(check(frames, 30).general.flashes.size(), 2u);
    frames[11] = cv::Mat();
    const PhotosensitivityVerdict broken = check(frames, 30);
    EXPECT_TRUE(broken.general.flashes.empty());
    EXPECT_TRUE(std::isnan(broken.luminance_change[11]));
    EXPECT_TRUE(std::isnan(broken.red_measure[11]));
    EXPECT_TRUE(std::isnan(broken.luminance_change[12])) << "no frame before it to compare with";
    EXPECT_NEAR(broken.luminance_change[13], -1.0, 1e-9);
    // A frame of another size than the first breaks them too.
    frames[11] = cv::Mat(kHeight / 2, kWidth / 2, CV_8UC3, kBlack);
    EXPECT_TRUE(check(frames, 30).general.flashes.empty());
}

// The verdict in a few lines, for comparing runs.
std::string describe(const PhotosensitivityVerdict& v) {
    std::string out = v.passes ? "pass" : "fail";
    for (const flash::FlashRate* rate : {&v.general, &v.red}) {
        out += " | max " + std::to_string(rate->max_per_second);
        for (const flash::PhotoFlash& f : rate->flashes) {
            out += " " + std::to_string(f.start_frame) + "-" + std::to_string(f.end_frame) + "@" +
                   std::to_string(f.area.x) + "," + std::to_string(f.area.y) + "," + std::to_string(f.area.width) +
                   "," + std::to_string(f.area.height);
        }
        for (const int32_t n : rate->per_second) {
            out += std::to_string(n);
        }
    }
    return out;
}

// By the broadcast rule the meter counts transitions: a 3 Hz flicker fails with seven in
// the periods that begin and end with one; an inverting checkerboard of large squares
// changes once per inversion, both ways at once; a variable-rate feed whose repeated slots
// are told as repeats counts as its constant-rate twin.
TEST(PhotosensitivityMeter, TheBroadcastRuleCountsTransitions) {
    flash::PhotosensitivityParams broadcast;
    broadcast.photosensitivity_rule = "broadcast";
    const auto checkerboard = [](double rate) {
        return [rate](cv::Mat& f, double t) {
            const int odd = static_cast<int>(std::floor(t * 2 * rate + 1e-9)) % 2;
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 2; ++x) {
                    f(cv::Rect(x * kWidth / 2, y * kHeight / 2, kWidth / 2, kHeight / 2))
                        .setTo((x + y + odd) % 2 == 0 ? kWhite : kBlack);
                }
            }
        };
    };
    const struct {
        const char* name;
        Painter draw;
        const char* verdict;
        int most;
        std::size_t transitions;
        int direction;  // of the first transition
    } cases[] = {
        {"3 Hz", blink(3, kBlack, kWhite), "fail", 7, 17, 1},
        {"a checkerboard inverted at 2 Hz", checkerboard(2), "pass_with_warning", 5, 11, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotosensitivityVerdict v = check(frames_of(90, 30, c.draw), 30, broadcast);
        ASSERT_TRUE(v.broadcast.has_value());
        EXPECT_EQ(v.broadcast->verdict, c.verdict);
        EXPECT_EQ(v.passes, std::string(c.verdict) != "fail");
        EXPECT_EQ(v.broadcast->general.max_per_second, c.most);
        ASSERT_EQ(v.broadcast->general.transitions.size(), c.transitions);
        EXPECT_EQ(v.broadcast->general.transitions[0].direction, c.direction);
        const flash::PixelRect& area = v.broadcast->general.transitions[0].area;
        EXPECT_EQ(std::vector<int>({area.x, area.y, area.width, area.height}),
                  std::vector<int>({0, 0, kWidth, kHeight}));
        EXPECT_TRUE(v.general.flashes.empty()) << "no flashes are counted by the broadcast rule";
    }

    // The 3 Hz flicker at 30 fps in the slots of 60 fps: every other slot repeats.
    const std::vector<cv::Mat> frames = frames_of(90, 30, blink(3, kBlack, kWhite));
    flash::PhotosensitivityMeter meter(broadcast);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        meter.observe(static_cast<int32_t>(2 * i), frames[i]);
        meter.observe_repeat(static_cast<int32_t>(2 * i + 1));
    }
    const PhotosensitivityVerdict vfr = meter.finish(records(2 * frames.size(), 60));
    ASSERT_TRUE(vfr.broadcast.has_value());
    EXPECT_EQ(vfr.broadcast->verdict, "fail");
    EXPECT_EQ(vfr.broadcast->general.max_per_second, 7);
    EXPECT_EQ(vfr.broadcast->general.transitions.size(), 17u);
    ASSERT_EQ(vfr.broadcast->general.failing_windows.size(), 1u);
    EXPECT_EQ(vfr.broadcast->general.failing_windows[0].start_time_ms, 167);
}

TEST(PhotosensitivityMeter, FramesToldInAnyOrderFromManyThreadsGiveTheSameVerdict) {
    const auto frames = frames_of(150, 30, [](cv::Mat& f, double t) {
        blink(5, kGray127, kRed, cv::Rect(10, 10, 60, 50))(f, t);
        if (static_cast<long>(std::floor(t * 7)) % 2 == 1) {
            f(cv::Rect(70, 40, 50, 50)).setTo(kWhite);
        }
    });
    const PhotosensitivityVerdict in_order = check(frames, 30);
    EXPECT_GT(in_order.red.max_per_second, 3);
    EXPECT_GT(in_order.general.max_per_second, 3);

    flash::PhotosensitivityMeter meter{flash::PhotosensitivityParams{}};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            // Each worker takes every third frame, from the end backwards.
            for (int i = static_cast<int>(frames.size()) - 1 - w; i >= 0; i -= 3) {
                meter.observe(i, frames[static_cast<std::size_t>(i)]);
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(describe(meter.finish(records(frames.size(), 30))), describe(in_order));
}

}  // namespace
