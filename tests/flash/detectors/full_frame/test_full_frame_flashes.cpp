#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "detectors/full_frame/full_frame_flashes.hpp"
#include "metrics/full_frame_change.hpp"

namespace {

using flash::FrameSummary;
using flash::FullFrameFlash;
using flash::FullFrameFlashKind;
using flash::FullFrameParams;

constexpr int kRows = 240;
constexpr int kCols = 120;
constexpr auto kReturn = FullFrameFlashKind::Return;
constexpr auto kBlank = FullFrameFlashKind::Blank;

cv::Mat flat(int level) { return cv::Mat(kRows, kCols, CV_8UC1, cv::Scalar(level)); }

// A page of text: lines of words drawn as 1-pixel strokes of `ink` on `paper`, some lines
// left out as paragraph breaks. About a fifth of a text line is ink, as in real text.
cv::Mat text_page(uint64_t seed, int paper, int ink, int rows = kRows) {
    cv::Mat page(rows, kCols, CV_8UC1, cv::Scalar(paper));
    cv::RNG rng(seed);
    for (int y = 6; y + 7 < rows; y += 12) {
        if (rng.uniform(0, 5) == 0) {
            continue;
        }
        for (int x = 6;;) {
            const int width = rng.uniform(5, 20);
            if (x + width > kCols - 6) {
                break;
            }
            for (int stroke = x; stroke < x + width; stroke += 2) {
                page(cv::Rect(stroke, y, 1, 7)).setTo(ink);
            }
            x += width + 4;
        }
    }
    return page;
}

cv::Mat dark_page(uint64_t seed) { return text_page(seed, 25, 200); }
cv::Mat light_page(uint64_t seed) { return text_page(seed, 240, 30); }
cv::Mat inverted(const cv::Mat& m) { return 255 - m; }

// A copy under an app's title bar that stays on screen: 24 rows, a tenth of the screen.
cv::Mat with_title_bar(const cv::Mat& m) {
    cv::Mat out = m.clone();
    text_page(99, 60, 230, 24).copyTo(out.rowRange(0, 24));
    return out;
}

// Frame k of a horizontal swipe in `steps` frames from `from` to `to` (to enters from
// the right).
cv::Mat swipe_frame(const cv::Mat& from, const cv::Mat& to, int k, int steps) {
    const int shift = kCols * k / steps;
    cv::Mat out(kRows, kCols, CV_8UC1);
    from.colRange(shift, kCols).copyTo(out.colRange(0, kCols - shift));
    if (shift > 0) {
        to.colRange(0, shift).copyTo(out.colRange(kCols - shift, kCols));
    }
    return out;
}

std::vector<cv::Mat> repeat(const cv::Mat& m, int times) { return std::vector<cv::Mat>(times, m); }

std::vector<cv::Mat> join(std::initializer_list<std::vector<cv::Mat>> parts) {
    std::vector<cv::Mat> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Frames made by drawing on a copy of `base`, one call per frame number.
std::vector<cv::Mat> animate(const cv::Mat& base, int frames, const std::function<void(cv::Mat&, int)>& draw) {
    std::vector<cv::Mat> out;
    for (int i = 0; i < frames; ++i) {
        cv::Mat m = base.clone();
        draw(m, i);
        out.push_back(m);
    }
    return out;
}

// Frame records that carry only these timestamps, the one thing the rules read of them.
flash::FrameList frames_timed(const std::vector<int64_t>& times) {
    flash::FrameList frames(times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        frames[i].index = static_cast<int32_t>(i);
        frames[i].timestamp_ms = times[i];
    }
    return frames;
}

flash::FrameList frames_at(double fps, size_t count) {
    std::vector<int64_t> t;
    for (size_t i = 0; i < count; ++i) {
        t.push_back(static_cast<int64_t>(static_cast<double>(i) * 1000.0 / fps));
    }
    return frames_timed(t);
}

std::vector<FrameSummary> summarize(const std::vector<cv::Mat>& frames) {
    std::vector<FrameSummary> s;
    for (const cv::Mat& m : frames) {
        s.push_back(flash::summarize_frame(m));
    }
    return s;
}

std::vector<FullFrameFlash> detect(const std::vector<cv::Mat>& frames, double fps = 30.0,
                                   const FullFrameParams& params = {}) {
    const auto n = static_cast<int32_t>(frames.size());
    return flash::detect_full_frame_flashes(summarize(frames), frames_at(fps, frames.size()), 0, n, params);
}

std::string describe(const std::vector<FullFrameFlash>& flashes) {
    std::string text;
    for (const FullFrameFlash& f : flashes) {
        text += "[" + std::to_string(f.first) + ", " + std::to_string(f.after) + ") " +
                (f.kind == kReturn ? "return" : "blank") + "; ";
    }
    return text.empty() ? "none" : text;
}

struct Case {
    std::string name;
    std::vector<cv::Mat> frames;
    std::vector<FullFrameFlash> expected;
};

std::vector<Case> flash_cases() {
    const cv::Mat page = dark_page(1);
    const cv::Mat other = dark_page(2);
    const cv::Mat light = light_page(3);
    const cv::Mat white = flat(255);
    const cv::Mat mid = text_page(4, 90, 160);
    std::vector<cv::Mat> swipe_to_other;
    for (int k = 1; k < 6; ++k) {
        swipe_to_other.push_back(swipe_frame(page, other, k, 6));
    }
    std::vector<cv::Mat> swipe;
    for (int k = 1; k < 6; ++k) {
        swipe.push_back(swipe_frame(page, light, k, 6));
    }
    return {
        {"one white frame on a dark page", join({repeat(page, 6), {white}, repeat(page, 6)}), {{6, 7, kReturn}}},
        {"two white frames between two dark pages",
         join({repeat(page, 6), repeat(white, 2), repeat(other, 6)}),
         {{6, 8, kReturn}}},
        {"black frame between light pages",
         join({repeat(light, 6), {flat(0)}, repeat(light_page(5), 6)}),
         {{6, 7, kReturn}}},
        {"inversion for two frames", join({repeat(page, 6), repeat(inverted(page), 2), repeat(page, 6)}),
         {{6, 8, kReturn}}},
        {"brightness up on a mid-gray page", join({repeat(mid, 6), {mid + 100}, repeat(mid, 6)}),
         {{6, 7, kReturn}}},
        {"brightness down on a mid-gray page", join({repeat(mid, 6), {mid - 60}, repeat(mid, 6)}),
         {{6, 7, kReturn}}},
        {"white for ten frames, 333 ms", join({repeat(page, 6), repeat(white, 10), repeat(page, 6)}),
         {{6, 16, kReturn}}},
        {"two flashes", join({repeat(page, 4), {white}, repeat(page, 4), repeat(inverted(page), 2), repeat(page, 3)}),
         {{4, 5, kReturn}, {9, 11, kReturn}}},
        {"strobe", join({repeat(page, 3), {white}, {page}, {white}, repeat(page, 3)}),
         {{3, 4, kReturn}, {5, 6, kReturn}}},
        {"swipe, then the page renders white before its content changes",
         join({repeat(page, 4), swipe_to_other, repeat(other, 2), repeat(white, 2), repeat(light, 6)}),
         {{11, 13, kBlank}}},
        {"white between a dark and a light page", join({repeat(page, 6), repeat(white, 2), repeat(light, 6)}),
         {{6, 8, kBlank}}},
        {"white under a title bar between a dark and a light page",
         join({repeat(with_title_bar(page), 6), repeat(with_title_bar(white), 2), repeat(with_title_bar(light), 6)}),
         {{6, 8, kBlank}}},
        {"black blank inside a page change", join({repeat(light, 4), repeat(flat(0), 2), repeat(page, 5)}),
         {{4, 6, kBlank}}},

        {"white for eleven frames, 366 ms", join({repeat(page, 6), repeat(white, 11), repeat(page, 6)}), {}},
        {"flash in the first frame", join({{white}, repeat(page, 6)}), {}},
        {"flash in the last frame", join({repeat(page, 6), {white}}), {}},
        {"page that turns white and stays", join({repeat(page, 6), repeat(white, 14)}), {}},
        {"swipe between a dark and a light page", join({repeat(page, 4), swipe, repeat(light, 6)}), {}},
        {"swipe between two dark pages",
         join({repeat(page, 4), {swipe_frame(page, other, 2, 6), swipe_frame(page, other, 4, 6)},
               repeat(other, 6)}),
         {}},
        {"blinking caret on a blank page", animate(flat(250), 24, [](cv::Mat& m, int i) {
             if ((i / 3) % 2 == 0) {
                 m(cv::Rect(40, 100, 2, 14)).setTo(0);
             }
         }),
         {}},
        {"card of a fifth of the screen blinking on a blank page", animate(flat(250), 24, [](cv::Mat& m, int i) {
             if ((i / 2) % 2 == 0) {
                 dark_page(9)(cv::Rect(30, 80, 60, 100)).copyTo(m(cv::Rect(30, 80, 60, 100)));
             }
         }),
         {}},
        {"clock ticking", animate(page, 30, [](cv::Mat& m, int i) {
             m(cv::Rect(80, 4, 36, 10)).setTo((i / 10) * 60);
         }),
         {}},
        {"video playing in the upper part, cut through white", animate(page, 24, [](cv::Mat& m, int i) {
             cv::Mat video = m(cv::Rect(0, 20, kCols, 100));
             if (i == 10 || i == 11) {
                 video.setTo(255);
             } else {
                 cv::RNG rng(static_cast<uint64_t>(i / 2));
                 rng.fill(video, cv::RNG::UNIFORM, 0, 256);
             }
         }),
         {}},
    };
}

TEST(FullFrameFlashes, FindsFlashesAndNothingElse) {
    for (const Case& c : flash_cases()) {
        EXPECT_EQ(describe(detect(c.frames)), describe(c.expected)) << c.name;
    }
}

// Scrolling moves content over every cell, slowly or fast, text or big pictures; none of
// it is a flash.
TEST(FullFrameFlashes, ScrollingIsNoFlash) {
    const cv::Mat text = text_page(6, 25, 200, 2000);
    cv::Mat pictures(2000, kCols, CV_8UC1, cv::Scalar(20));
    for (int y = 0; y + 90 <= pictures.rows; y += 160) {
        pictures.rowRange(y, y + 90).setTo(230);
    }
    for (const cv::Mat* tall : {&text, static_cast<const cv::Mat*>(&pictures)}) {
        for (int step : {4, 16, 45}) {
            std::vector<cv::Mat> frames;
            for (int y = 0; y + kRows <= tall->rows && frames.size() < 36; y += step) {
                frames.push_back((*tall)(cv::Rect(0, y, kCols, kRows)).clone());
            }
            EXPECT_EQ(describe(detect(frames)), "none") << "step " << step;
        }
    }
}

// An unreadable frame or a frame of another size never takes part in a finding, wherever
// it stands; a flash elsewhere is still found.
TEST(FullFrameFlashes, AbsentOrOddFramesTakeNoPart) {
    const cv::Mat page = dark_page(1);
    const cv::Mat white = flat(255);
    const cv::Mat wide(kRows, kCols + 2, CV_8UC1, cv::Scalar(255));
    for (const cv::Mat& odd : {cv::Mat(), wide}) {
        EXPECT_EQ(describe(detect({page, page, odd, white, page, page})), "none");
        EXPECT_EQ(describe(detect({page, page, white, odd, page, page})), "none");
        EXPECT_EQ(describe(detect({page, page, white, page, odd, page})), "[2, 3) return; ");
        EXPECT_EQ(describe(detect({page, page, white, white, odd, page})), "none");
        EXPECT_EQ(describe(detect({page, odd, page, white, page})), "[3, 4) return; ");
    }
}

TEST(FullFrameFlashes, RunTimeFollowsTimestamps) {
    const cv::Mat page = dark_page(1);
    const auto frames = join({repeat(page, 6), repeat(flat(255), 18), repeat(page, 6)});
    // 18 frames last 300 ms at 60 frames per second but 600 ms at 30.
    EXPECT_EQ(describe(detect(frames, 60.0)), "[6, 24) return; ");
    EXPECT_EQ(describe(detect(frames, 30.0)), "none");
    FullFrameParams longer;
    longer.full_flash_max_run_ms = 600;
    EXPECT_EQ(describe(detect(frames, 30.0, longer)), "[6, 24) return; ");
    // A gap in the timestamps makes even one frame too long.
    const auto summaries = summarize({page, page, flat(255), page});
    EXPECT_TRUE(flash::detect_full_frame_flashes(summaries, frames_timed({0, 33, 66, 500}), 0, 4, {}).empty());
    // Without usable times (every frame at 0) a run still holds at most 240 frames, of
    // either kind.
    const FrameSummary dark = flash::summarize_frame(page);
    const FrameSummary blank = flash::summarize_frame(flat(255));
    const FrameSummary light = flash::summarize_frame(light_page(3));
    for (const int run : {240, 241}) {
        for (const FrameSummary* after : {&dark, &light}) {
            std::vector<FrameSummary> s(3, dark);
            s.insert(s.end(), static_cast<size_t>(run), blank);
            s.insert(s.end(), 3, *after);
            const auto found = flash::detect_full_frame_flashes(s, frames_timed(std::vector<int64_t>(s.size(), 0)), 0,
                                                                static_cast<int32_t>(s.size()), {});
            const std::string kind = after == &dark ? "return" : "blank";
            EXPECT_EQ(describe(found), run == 240 ? "[3, 243) " + kind + "; " : "none") << run << " " << kind;
        }
    }
    // Timestamps at the ends of the range do not overflow the run time.
    EXPECT_TRUE(flash::detect_full_frame_flashes(summaries, frames_timed({0, 33, INT64_MIN, INT64_MAX}), 0, 4, {})
                    .empty());
}

// Only flashes that start in the range belong to it; the frames around them, and the
// rest of the run, may lie outside.
TEST(FullFrameFlashes, RangeSelectsFlashesByTheirFirstFrame) {
    const cv::Mat page = dark_page(1);
    const auto summaries = summarize(join({repeat(page, 6), repeat(flat(255), 3), repeat(page, 6)}));
    const auto times = frames_at(30.0, summaries.size());
    struct Range {
        int32_t start;
        int32_t end;
        const char* expected;
    };
    for (const Range& r : {Range{0, 15, "[6, 9) return; "}, Range{6, 7, "[6, 9) return; "},
                           Range{0, 6, "none"}, Range{7, 15, "none"}, Range{-5, 99, "[6, 9) return; "},
                           Range{9, 3, "none"}}) {
        EXPECT_EQ(describe(flash::detect_full_frame_flashes(summaries, times, r.start, r.end, {})), r.expected)
            << r.start << ".." << r.end;
    }
}

// Scenes cut a recording anywhere, also inside a flash or between two flashes close
// together. Split at every frame, the two halves must find what the whole finds: a flash
// that began before the cut is not found again, from inside its run, as another flash.
TEST(FullFrameFlashes, AnyCutFindsTheFlashesOfTheWholeRecording) {
    const cv::Mat page = dark_page(1);
    const cv::Mat white = flat(255);
    std::vector<Case> cases = flash_cases();
    // A dark gap between two white flashes reads as a flash of its own from inside the
    // first one's run.
    cases.push_back({"white, dark gap, white", join({repeat(page, 4), repeat(white, 3), repeat(page, 2),
                                                     repeat(white, 2), repeat(page, 4)}),
                     {{4, 7, kReturn}, {9, 11, kReturn}}});
    for (const Case& c : cases) {
        const auto summaries = summarize(c.frames);
        const auto frames = frames_at(30.0, c.frames.size());
        const auto n = static_cast<int32_t>(c.frames.size());
        const std::string whole = describe(flash::detect_full_frame_flashes(summaries, frames, 0, n, {}));
        EXPECT_EQ(whole, describe(c.expected)) << c.name;
        for (int32_t cut = 1; cut < n; ++cut) {
            auto parts = flash::detect_full_frame_flashes(summaries, frames, 0, cut, {});
            const auto later = flash::detect_full_frame_flashes(summaries, frames, cut, n, {});
            parts.insert(parts.end(), later.begin(), later.end());
            EXPECT_EQ(describe(parts), whole) << c.name << ", cut at " << cut;
        }
    }
}

TEST(FullFrameFlashes, ChangeSeriesShowsTheShareThatDeparts) {
    const cv::Mat page = dark_page(1);
    cv::Mat half = page.clone();
    half.rowRange(0, kRows / 2).setTo(255);
    const auto change = flash::full_frame_change_series(
        summarize({page, page, flat(255), page, half, cv::Mat(), page}), {});
    ASSERT_EQ(change.size(), 7u);
    EXPECT_EQ(change[0], 0.0f);
    EXPECT_EQ(change[1], 0.0f);
    EXPECT_EQ(change[2], 1.0f);
    EXPECT_EQ(change[3], 1.0f);
    EXPECT_EQ(change[4], 0.5f);
    EXPECT_EQ(change[5], 0.0f);
    EXPECT_EQ(change[6], 0.0f);
    EXPECT_TRUE(flash::full_frame_change_series({}, {}).empty());
}

}  // namespace
