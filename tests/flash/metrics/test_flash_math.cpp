#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics/flash_math.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::block_row;
using testing_support::flat_gray;
using testing_support::ramp_gray;
using testing_support::TempDir;
using testing_support::write_frames;

// ---- template_similarity -------------------------------------------------------------

// The raw maximum of TM_CCOEFF_NORMED, to check what OpenCV itself reports for a case.
double raw_correlation(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
    double m = 0.0;
    cv::minMaxLoc(result, nullptr, &m);
    return m;
}

// Noise and a copy with one pixel one level brighter for which OpenCV reports a
// correlation of exactly 1 (it clamps a value a hair above 1): the first such pixel of a
// scan, as such pairs are common but their places depend on rounding.
std::pair<cv::Mat, cv::Mat> near_identical_exact_match() {
    cv::Mat image(32, 40, CV_8UC1);
    cv::RNG rng(3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 255);
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            cv::Mat copy = image.clone();
            copy.at<uint8_t>(r, c) += 1;
            if (raw_correlation(image, copy) == 1.0) {
                return {image, copy};
            }
        }
    }
    ADD_FAILURE() << "no near-identical pair correlates at exactly 1";
    return {image, image};
}

TEST(TemplateSimilarity, CasesWithAndWithoutExactMatchAsChange) {
    struct Case {
        const char* name;
        cv::Mat image;
        cv::Mat templ;
        float plain;             // exact_match_as_change off
        float exact_as_change;   // on
    };
    const cv::Mat ramp = ramp_gray(24, 40);
    cv::Mat half = flat_gray(16, 16, 0);  // half black, half white
    half.colRange(8, 16).setTo(cv::Scalar(255));
    const auto [noise, near_copy] = near_identical_exact_match();
    const Case cases[] = {
        // Centred levels (100, -100, 0, 0) and (100, 0, -100, 0): dot 10000 over
        // sqrt(20000 * 20000) gives a correlation of exactly 0.5.
        {"positive correlation", block_row({200, 0, 100, 100}), block_row({200, 100, 0, 100}), 0.5f, 0.5f},
        // Centred levels (200, -50, -50, -50, -50) and (-50, 200, -50, -50, -50): dot
        // -25000 over 100000 gives m = -0.25, so 1 - m = 1.25.
        {"negative correlation", block_row({250, 0, 0, 0, 0}), block_row({0, 250, 0, 0, 0}), 1.25f, 1.25f},
        {"inverse", ramp, 255 - ramp, 2.0f, 2.0f},
        // OpenCV reports a flat template as a perfect match: nothing to compare, 0.
        {"flat template", ramp_gray(20, 30), flat_gray(20, 30, 77), 0.0f, 0.0f},
        {"smaller flat template", ramp_gray(20, 30), flat_gray(5, 5, 77), 0.0f, 0.0f},
        {"flat template on itself", flat_gray(9, 9, 77), flat_gray(9, 9, 77), 0.0f, 0.0f},
        {"textured frame on itself", half, half.clone(), 1.0f, 0.0f},
        {"near-identical textured frames", noise, near_copy, 1.0f, 0.0f},
    };
    ASSERT_EQ(raw_correlation(half, half), 1.0) << "the self-match must be an exact 1 for the case to count";
    for (const Case& c : cases) {
        EXPECT_NEAR(flash::template_similarity(c.image, c.templ, false), c.plain, 1e-5f) << c.name;
        EXPECT_NEAR(flash::template_similarity(c.image, c.templ, true), c.exact_as_change, 1e-5f) << c.name;
    }
    EXPECT_GT(cv::norm(noise, near_copy, cv::NORM_INF), 0.0) << "the pair differs";
}

// ---- most_common_color_ratio_gray ----------------------------------------------------

cv::Mat with_rows(std::vector<std::pair<int, int>> level_rows, int cols = 10) {
    // Stacks rows of single levels: (level, row count) from the top.
    cv::Mat m;
    for (const auto& [level, rows] : level_rows) {
        m.push_back(flat_gray(rows, cols, level));
    }
    return m;
}

TEST(MostCommonColorRatio, CountsTheBinsAroundTheMostFrequentLevel) {
    struct Case { const char* name; cv::Mat gray; int32_t tol; float ratio; int32_t level; };
    // 10 x 10: 5 rows of 255, 2 of 254, 2 of 253, 1 of 0.
    const cv::Mat top = with_rows({{255, 5}, {254, 2}, {253, 2}, {0, 1}});
    // 10 x 10: 4 rows of 0, 3 rows of 3, 3 rows of 4.
    const cv::Mat bottom = with_rows({{0, 4}, {3, 3}, {4, 3}});
    cv::Mat half = flat_gray(10, 10, 0);
    half.colRange(5, 10).setTo(cv::Scalar(255));
    const Case cases[] = {
        {"all black", flat_gray(10, 10, 0), 1, 1.0f, 0},
        {"half 0 half 255, lowest tied level", half, 1, 0.5f, 0},
        {"255 with tol 0", top, 0, 0.5f, 255},
        {"255 with tol 1 sums 254..255", top, 1, 0.7f, 255},
        {"255 with tol 2 sums 253..255", top, 2, 0.9f, 255},
        {"0 with tol 3 sums 0..3", bottom, 3, 0.7f, 0},
        {"0 with tol 4 sums 0..4", bottom, 4, 1.0f, 0},
        {"huge tol covers everything", bottom, INT32_MAX, 1.0f, 0},
    };
    for (const Case& c : cases) {
        const flash::PureColor p = flash::most_common_color_ratio_gray(c.gray, c.tol);
        EXPECT_EQ(p.ratio, c.ratio) << c.name;
        EXPECT_EQ(p.level, c.level) << c.name;
    }
}

TEST(MostCommonColorRatio, TieGoesToTheLowestLevelWhateverThePixelOrder) {
    // 30 pixels of 200 come first, then 30 of 10 and 40 of 90: 200 and 10 tie at 30 but
    // 90 has 40; without 90 the tie between 200 and 10 goes to 10.
    EXPECT_EQ(flash::most_common_color_ratio_gray(with_rows({{200, 3}, {10, 3}, {90, 4}}), 0).level, 90);
    const flash::PureColor tie = flash::most_common_color_ratio_gray(with_rows({{200, 3}, {10, 3}}), 0);
    EXPECT_EQ(tie.level, 10);
    EXPECT_EQ(tie.ratio, 0.5f);
}

TEST(MostCommonColorRatio, CountsOnlyTheViewOfALargerImage) {
    // A 4 x 4 view of 7s inside a 20 x 20 image of 0s: rows are not contiguous.
    cv::Mat big = flat_gray(20, 20, 0);
    big(cv::Rect(3, 5, 4, 4)).setTo(cv::Scalar(7));
    const flash::PureColor p = flash::most_common_color_ratio_gray(big(cv::Rect(3, 5, 4, 4)), 0);
    EXPECT_EQ(p.level, 7);
    EXPECT_EQ(p.ratio, 1.0f);
}

TEST(MostCommonColorRatio, SinglePrecisionBinsStopAtTwoToThe24) {
    // 4097 x 4096 black pixels = 2^24 + 4096. A single-precision bin that adds 1.0 per
    // pixel stops at 2^24, so the ratio is 2^24 / (2^24 + 4096), not 1.
    const cv::Mat black = flat_gray(4097, 4096, 0);
    const flash::PureColor p = flash::most_common_color_ratio_gray(black, 1);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(p.ratio, 16777216.0f / 16781312.0f);
    EXPECT_LT(p.ratio, 1.0f);
}

TEST(MostCommonColorRatio, EmptyGivesZeroEvenForAnotherType) {
    for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 0, CV_8UC3)}) {
        const flash::PureColor p = flash::most_common_color_ratio_gray(empty, 1);
        EXPECT_EQ(p.ratio, 0.0f);
        EXPECT_EQ(p.level, 0);
    }
}

TEST(MostCommonColorRatio, WrongTypeRaisesTheAssertion) {
    for (const cv::Mat& wrong : {cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(1)),
                                 cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)),
                                 cv::Mat(4, 4, CV_32FC1, cv::Scalar(1))}) {
        try {
            flash::most_common_color_ratio_gray(wrong, 1);
            ADD_FAILURE() << "no error for type " << wrong.type();
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            EXPECT_EQ(e.code, -215);
            EXPECT_EQ(e.err, "gray.type() == CV_8UC1");
            EXPECT_EQ(e.func, "flash::most_common_color_ratio_gray");
        }
    }
}

TEST(HalvesPureRatio, EqualsThePureRatiosOfTheFrameAndOfItsLeftHalf) {
    // Odd widths split unevenly, a left half of another colour than the frame's most
    // frequent one, a frame too narrow for a left half, one past the single-precision
    // limit of a bin (2^24 + 4096 pixels, whose left half stays below it).
    cv::Mat split = flat_gray(40, 31, 200);
    split.colRange(0, 15).setTo(10);
    cv::Mat noise(37, 53, CV_8UC1);
    cv::RNG(4).fill(noise, cv::RNG::UNIFORM, 0, 4);
    const cv::Mat cases[] = {split, noise, flat_gray(9, 1, 3), flat_gray(4097, 4096, 0)};
    for (const cv::Mat& gray : cases) {
        SCOPED_TRACE(testing::Message() << gray.cols << " x " << gray.rows);
        const flash::HalvesPureRatio r = flash::halves_pure_ratio(gray);
        EXPECT_EQ(r.whole, flash::most_common_color_ratio_gray(gray, 1).ratio);
        if (gray.cols < 2) {
            EXPECT_FALSE(r.left_half);
        } else {
            EXPECT_EQ(r.left_half, flash::most_common_color_ratio_gray(gray.colRange(0, gray.cols / 2), 1).ratio);
        }
    }
    EXPECT_EQ(flash::halves_pure_ratio(cv::Mat()).whole, 0.0f);
    EXPECT_FALSE(flash::halves_pure_ratio(cv::Mat()).left_half);
}

// ---- dilated_pure_ratio --------------------------------------------------------------

TEST(DilatedPureRatio, DilationSwallowsDarkSpotsAndSpreadsBrightOnes) {
    struct Case { const char* name; cv::Mat gray; float ratio; int32_t level; };
    // A flat image stays flat: the border must not bleed in.
    const cv::Mat flat = flat_gray(20, 20, 100);
    // A dark 3 x 3 block vanishes under a 5 x 5 maximum; a bright single pixel well away
    // from it and from the border grows to 5 x 5 = 25 pixels: 375 / 400 stay at 100.
    cv::Mat spots = flat_gray(20, 20, 100);
    spots(cv::Rect(3, 3, 3, 3)).setTo(cv::Scalar(0));
    spots.at<uint8_t>(12, 12) = 250;
    const cv::Mat before = spots.clone();
    const Case cases[] = {
        {"flat", flat, 1.0f, 100},
        {"spots", spots, 0.9375f, 100},
    };
    for (const Case& c : cases) {
        const flash::PureColor p = flash::dilated_pure_ratio(c.gray);
        EXPECT_EQ(p.ratio, c.ratio) << c.name;
        EXPECT_EQ(p.level, c.level) << c.name;
    }
    EXPECT_EQ(cv::norm(spots, before, cv::NORM_INF), 0.0) << "the input must not change";
}

TEST(DilatedPureRatio, EmptyImageIsAnOpenCvError) {
    EXPECT_THROW(flash::dilated_pure_ratio(cv::Mat()), cv::Exception);
}

// ---- phase_shift ---------------------------------------------------------------------

TEST(PhaseShift, FindsTheShiftOfACircularlyMovedPattern) {
    cv::Mat noise(64, 64, CV_32FC1);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat a;
    cv::GaussianBlur(noise, a, cv::Size(5, 5), 1.5);
    // b shows a's content moved 3 pixels right and 2 pixels up (wrapping around), an
    // exact periodic shift, so the correlation peak is sharp and strong.
    cv::Mat b(a.size(), a.type());
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols; ++x) {
            b.at<float>(y, x) = a.at<float>((y + 2) % a.rows, (x - 3 + a.cols) % a.cols);
        }
    }
    const flash::PhaseShift s = flash::phase_shift(a, b);
    EXPECT_NEAR(s.dx, 3.0, 0.05);
    EXPECT_NEAR(s.dy, -2.0, 0.05);
    EXPECT_GT(s.response, 0.9);
    EXPECT_LE(s.response, 1.0 + 1e-6);
}

TEST(PhaseShift, RejectsImagesOfDifferentSize) {
    EXPECT_THROW(flash::phase_shift(cv::Mat::zeros(16, 16, CV_32FC1), cv::Mat::zeros(16, 8, CV_32FC1)),
                 cv::Exception);
}

// ---- diff_rects and filter_rect ------------------------------------------------------

TEST(DiffRects, KeepsOnlyBlocksThatSurviveMorphologyAndTheFilter) {
    // 100 x 100 frames of 50. The second one changes:
    //  - a 30 x 20 block at (20, 60) to 200, cut by an unchanged 2-column gap at x 34..35:
    //    the 5 x 5 closing bridges the gap, so one rectangle, the whole block, is kept;
    //  - a 40 x 4 strip at (40, 10) to 200: too thin for the 5 x 5 elliptic opening (a
    //    3 x 3 one would keep it, and the filter below lets it through);
    //  - an 8 x 40 strip at (85, 40) to 200: survives morphology but is narrower than
    //    100 × 0.1 = 10 pixels, so filter_rect discards it.
    cv::Mat next = flat_gray(100, 100, 50);
    next(cv::Rect(20, 60, 30, 20)).setTo(cv::Scalar(200));
    next(cv::Rect(34, 60, 2, 20)).setTo(cv::Scalar(50));
    next(cv::Rect(40, 10, 40, 4)).setTo(cv::Scalar(200));
    next(cv::Rect(85, 40, 8, 40)).setTo(cv::Scalar(200));
    flash::RegionModeParams p;
    p.rect_min_height_ratio = 0.0;  // only the width limit applies
    p.rect_min_area_ratio = 0.0;
    const std::vector<flash::DiffRect> rects = flash::diff_rects(flat_gray(100, 100, 50), next, p);
    ASSERT_EQ(rects.size(), 1u);
    const flash::DiffRect& r = rects[0];
    EXPECT_EQ(r.left, 20.0);
    EXPECT_EQ(r.right, 50.0);
    EXPECT_EQ(r.top, 60.0);
    EXPECT_EQ(r.bottom, 80.0);
    EXPECT_EQ(r.width, 30.0);
    EXPECT_EQ(r.height, 20.0);
}

TEST(DiffRects, OnlyDifferencesAboveFiveCount) {
    // A 40 x 40 block that changes by exactly 5 levels is no change; by 6 it is one.
    struct Case { int delta; std::size_t rects; };
    for (const Case c : {Case{5, 0}, Case{6, 1}}) {
        cv::Mat next = flat_gray(100, 100, 50);
        next(cv::Rect(30, 30, 40, 40)).setTo(cv::Scalar(50 + c.delta));
        EXPECT_EQ(flash::diff_rects(flat_gray(100, 100, 50), next, flash::RegionModeParams{}).size(), c.rects)
            << c.delta;
    }
}

TEST(DiffRects, NeutralCasesGiveNoRectangles) {
    const flash::RegionModeParams p;
    struct Case { const char* name; cv::Mat prev; cv::Mat cur; };
    const Case cases[] = {
        {"identical frames", ramp_gray(60, 80), ramp_gray(60, 80)},
        {"different sizes", ramp_gray(60, 80), ramp_gray(60, 90, 100)},
        {"unreadable current frame", ramp_gray(60, 90, 100), cv::Mat()},
        {"unreadable previous frame", cv::Mat(), ramp_gray(60, 80)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(flash::diff_rects(c.prev, c.cur, p).empty()) << c.name;
    }
}

TEST(FilterRect, ARectangleExactlyAtALimitPasses) {
    // 100 rows x 200 columns with the defaults: at least 200 × 0.1 = 20 wide,
    // 100 × 0.05 = 5 high, and 0.01 × 20000 = 200 square pixels.
    struct Case { double width; double height; bool discard; };
    const Case cases[] = {
        {20.0, 10.0, false},   // exactly the width and area limits
        {19.99, 50.0, true},   // too narrow
        {40.0, 5.0, false},    // exactly the height and area limits
        {100.0, 4.99, true},   // too low
        {20.0, 9.99, true},    // wide and high enough, 199.8 px² is too small
        {200.0, 100.0, false}, // the whole image
    };
    const flash::RegionModeParams p;
    for (const Case& c : cases) {
        flash::DiffRect r;
        r.width = c.width;
        r.height = c.height;
        EXPECT_EQ(flash::filter_rect(p, r, 100, 200), c.discard) << c.width << " x " << c.height;
    }
}

TEST(FilterRect, ReadsItsThreeRatios) {
    flash::RegionModeParams p;
    p.rect_min_width_ratio = 0.5;  // 100 of 200 columns
    p.rect_min_height_ratio = 0.0;
    p.rect_min_area_ratio = 0.0;
    flash::DiffRect r;
    r.width = 99.0;
    r.height = 1.0;
    EXPECT_TRUE(flash::filter_rect(p, r, 100, 200));
    r.width = 100.0;
    EXPECT_FALSE(flash::filter_rect(p, r, 100, 200));
    p.rect_min_height_ratio = 0.2;  // 20 of 100 rows
    EXPECT_TRUE(flash::filter_rect(p, r, 100, 200));
    r.height = 20.0;
    EXPECT_FALSE(flash::filter_rect(p, r, 100, 200));
    p.rect_min_area_ratio = 0.11;  // 2000 / 20000 = 0.1 is below it
    EXPECT_TRUE(flash::filter_rect(p, r, 100, 200));
}

// ---- loading -------------------------------------------------------------------------

TEST(LoadFrames, DecodeGrayAndColourAndAnswerUnreadableFilesWithEmptyImages) {
    TempDir dir;
    const cv::Mat colour(6, 9, CV_8UC3, cv::Scalar(10, 20, 30));
    testing_support::write_image(dir / "c.png", colour);
    testing_support::write_file(dir / "broken.png", "not an image");
    flash::FrameRecord ok;
    ok.path = (dir / "c.png").string();
    const cv::Mat gray = flash::load_gray_frame(ok);
    EXPECT_EQ(gray.type(), CV_8UC1);
    EXPECT_EQ(gray.size(), cv::Size(9, 6));
    const cv::Mat bgr = flash::load_color_frame(ok);
    ASSERT_EQ(bgr.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(bgr, colour, cv::NORM_INF), 0.0);
    for (const char* name : {"broken.png", "missing.png"}) {
        flash::FrameRecord bad;
        bad.path = (dir / name).string();
        EXPECT_TRUE(flash::load_gray_frame(bad).empty()) << name;
        EXPECT_TRUE(flash::load_color_frame(bad).empty()) << name;
    }
}

// ---- series statistics ---------------------------------------------------------------

TEST(Median3Filter, MediansOfNeighbourhoodsWithFixedEnds) {
    struct Case { std::vector<float> in; std::vector<float> out; };
    const Case cases[] = {
        {{1, 5, 2}, {1, 2, 2}},
        {{3, 1}, {3, 1}},
        {{}, {}},
        // Inner values: med(4,1,3) = 3, med(1,3,9) = 3, med(3,9,2) = 3.
        {{4, 1, 3, 9, 2}, {4, 3, 3, 3, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::median3_filter(c.in), c.out);
    }
}

TEST(MeanOf, SumsInListOrder) {
    EXPECT_EQ(flash::mean_of({}), 0.0);
    EXPECT_EQ(flash::mean_of({1, 2, 3, 4}), 2.5);
    // In list order 1e16 + 1 rounds back to 1e16 (doubles there are 2 apart), so the sum
    // is 0; a reordered or compensated sum would give 1 / 3.
    EXPECT_EQ(flash::mean_of({1e16, 1.0, -1e16}), 0.0);
}

TEST(StddevOf, PopulationDeviation) {
    EXPECT_EQ(flash::stddev_of({}), 0.0);
    EXPECT_EQ(flash::stddev_of({3.5f}), 0.0);
    // Mean 5, squared deviations 9+1+1+1+0+0+4+16 = 32, 32 / 8 = 4, root 2 (the sample
    // deviation would be sqrt(32 / 7)).
    EXPECT_DOUBLE_EQ(flash::stddev_of({2, 4, 4, 4, 5, 5, 7, 9}), 2.0);
}

TEST(TheilSenSlope, MedianOfPairSlopes) {
    struct Case { const char* name; std::vector<double> t; std::vector<float> y; double slope; };
    const Case cases[] = {
        {"two points", {0, 2}, {1, 5}, 2.0},
        {"all times equal", {3, 3, 3}, {1, 2, 3}, 0.0},
        {"one point", {1}, {1}, 0.0},
        {"sizes differ", {0, 1, 2}, {0, 1}, 0.0},
        // Slopes 1, 2, 3: the middle one.
        {"odd count", {0, 1, 2}, {0, 1, 4}, 2.0},
        // Slopes 1, 2, 4/3, 3, 3/2, 0 sorted 0, 1, 4/3, 3/2, 2, 3: position 6 / 2 = 3, the
        // upper middle value 3/2.
        {"even count", {0, 1, 2, 3}, {0, 1, 4, 4}, 1.5},
        // The pair of equal times is skipped: slopes 1 and -4 sorted -4, 1, position 1.
        {"equal times skipped", {0, 0, 1}, {0, 5, 1}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(flash::theil_sen_slope(c.t, c.y), c.slope) << c.name;
    }
}

TEST(RoundToDecimals, HalvesGoAwayFromZero) {
    struct Case { double value; int decimals; double expected; };
    const Case cases[] = {
        {2.5, 0, 3.0},   {-2.5, 0, -3.0}, {0.5, 0, 1.0},      {1.5, 0, 2.0},
        {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {1.2344, 3, 1.234}, {0.0, 3, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(flash::round_to_decimals(c.value, c.decimals), c.expected) << c.value;
    }
}

}  // namespace
