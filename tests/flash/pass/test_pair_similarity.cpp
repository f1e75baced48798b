// The similarity of a frame pair from the exact correlation: wherever it answers, it must
// store what cv::matchTemplate stores, and the match must lie within the bound it claims.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "metrics/exact_correlation.hpp"
#include "metrics/flash_math.hpp"
#include "pass/pair_similarity.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

// The name is used in failure messages and, with its size suffix removed, to pick which kinds run
// at large sizes.
struct Pair {
    std::string name;
    cv::Mat a;
    cv::Mat b;
};

// The spread ratio s = rms_a · rms_b / (σa · σb), computed independently of the code under test.
double spread_ratio(const cv::Mat& a, const cv::Mat& b) {
    // rms = sqrt(mean² + σ²) is the root of the mean square. With mean 3 and σ 4 it is 5, and two
    // such frames give s = 25 / 16, about 1.56. Nearly flat frames have a small σ and so a large
    // s.
    cv::Scalar mean_a, dev_a, mean_b, dev_b;
    cv::meanStdDev(a, mean_a, dev_a);
    cv::meanStdDev(b, mean_b, dev_b);
    const double rms_a = std::sqrt(mean_a[0] * mean_a[0] + dev_a[0] * dev_a[0]);
    const double rms_b = std::sqrt(mean_b[0] * mean_b[0] + dev_b[0] * dev_b[0]);
    return rms_a * rms_b / (dev_a[0] * dev_b[0]);
}

// decided[k] counts the pairs fast_pair_similarity settled without running the match, under each
// rule. estimated counts the pairs estimate_correlation answered.
struct Tally {
    int pairs = 0;
    int estimated = 0;
    int decided[2] = {0, 0};  // by exact_match_as_change
    double worst_ratio = 0.0;  // largest |m - x| / s seen
    std::string worst;
};

// Checks one pair against the match and adds it to `tally`.
void check_pair(const Pair& p, Tally& tally) {
    ++tally.pairs;
    const flash::MeasuredFrame a{p.a, flash::pixel_moments(p.a)};
    const flash::MeasuredFrame b{p.b, flash::pixel_moments(p.b)};
    // An empty estimate skips the bound check. The fast path must still store what the match
    // stores.
    const std::optional<flash::CorrelationEstimate> e =
        flash::estimate_correlation(a.moments, b.moments, flash::cross_sum(p.a, p.b));
    // One match per pair: what the pass stores from it is pair_similarity's own reading.
    const double m = flash::best_match(p.a, p.b);
    if (e) {
        ++tally.estimated;
        // OpenCV clamps to [-1, 1]; the bound holds for the clamped value too.
        EXPECT_LE(std::abs(m - std::clamp(e->value, -1.0, 1.0)), e->bound)
            << p.name << ": match " << m << ", exact " << e->value;
        // The distance from the exact value, scaled by the spread ratio. Only the worst is kept,
        // for the report.
        const double ratio = std::abs(m - e->value) / spread_ratio(p.a, p.b);
        if (ratio > tally.worst_ratio) {
            tally.worst_ratio = ratio;
            tally.worst = p.name;
        }
    }
    // Under both rules, the stored value must equal what stored_similarity_of_match makes of the
    // same match m.
    for (const bool exact_as_change : {false, true}) {
        const flash::SimilarityParams rule{exact_as_change};
        const flash::PairOutcome fast = flash::fast_pair_similarity(a, b, rule);
        EXPECT_EQ(fast.similarity, flash::stored_similarity_of_match(m, p.a, p.b, rule))
            << p.name << (exact_as_change ? ", exact match as change" : "");
        // A pair that is not matched was answered without the match.
        if (!fast.matched) {
            ++tally.decided[exact_as_change ? 1 : 0];
        }
    }
}

void report(const char* what, const Tally& t) {
    std::printf("%s: %d pairs, %d estimated; decided without the match: %d (%d with exact ones as changes); "
                "largest |m - x| / s = %.3g (%s)\n",
                what, t.pairs, t.estimated, t.decided[0], t.decided[1], t.worst_ratio, t.worst.c_str());
}

// Reads until the first failed read and converts each BGR frame to one channel.
std::vector<cv::Mat> gray_frames(const fs::path& video) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture = flash::open_video(video.string());
    cv::Mat colour;
    while (capture.read(colour)) {
        cv::Mat gray;
        cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
        frames.push_back(gray);
    }
    return frames;
}

// The paths are sorted because directory_iterator gives no fixed order. The pairs and the random
// draws then repeat from run to run.
std::vector<fs::path> screen_recordings() {
    std::vector<fs::path> videos;
    for (const auto& entry : fs::directory_iterator(fs::path(GLIMMERSCAN_SOURCE_DIR) / "tests/fixtures/screen")) {
        if (entry.path().extension() == ".mp4") {
            videos.push_back(entry.path());
        }
    }
    std::sort(videos.begin(), videos.end());
    return videos;
}

TEST(FastPairSimilarity, StoresWhatTheMatchStoresOnEveryPairOfRealScreenRecordings) {
    const std::vector<fs::path> videos = screen_recordings();
    ASSERT_GE(videos.size(), 10u);
    Tally consecutive;
    Tally random;
    // The fixed seed makes the random pairs the same on every run.
    cv::RNG rng(17);
    for (const fs::path& video : videos) {
        const std::vector<cv::Mat> frames = gray_frames(video);
        ASSERT_GE(frames.size(), 2u) << video;
        const std::string name = video.filename().string();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            check_pair({name + " " + std::to_string(i), frames[i - 1], frames[i]}, consecutive);
        }
        for (int k = 0; k < 20; ++k) {
            // rng.uniform(0, n) gives an index in [0, n). i may equal j, which yields an identical
            // pair.
            const auto i = static_cast<std::size_t>(rng.uniform(0, static_cast<int>(frames.size())));
            const auto j = static_cast<std::size_t>(rng.uniform(0, static_cast<int>(frames.size())));
            check_pair({name + " " + std::to_string(i) + "/" + std::to_string(j), frames[i], frames[j]}, random);
        }
    }
    report("consecutive pairs", consecutive);
    report("random pairs", random);
    // Most pairs of real recordings need no match; otherwise the fast pass is no faster.
    EXPECT_GT(consecutive.decided[0], consecutive.pairs * 9 / 10);
}

// The upper bound of a uniform fill is exclusive, so hi + 1 makes lo..hi inclusive.
cv::Mat noise(cv::Size size, int lo, int hi, uint64_t seed) {
    cv::Mat m(size, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, lo, hi + 1);
    return m;
}

// A screen-like picture: bars of text on a page, upscaled from a small drawing.
cv::Mat page(cv::Size size, int background, int ink) {
    // The drawing is 90 columns by 160 rows. Bars start at y = 12 and every 9 rows after, with
    // width 40 + (y * 7) % 40: 44 at y = 12.
    cv::Mat small(160, 90, CV_8UC1, cv::Scalar(background));
    for (int y = 12; y < 150; y += 9) {
        cv::rectangle(small, cv::Rect(6, y, 40 + (y * 7) % 40, 4), cv::Scalar(ink), cv::FILLED);
    }
    cv::Mat big;
    // Linear resizing blends the bar edges into in-between levels.
    cv::resize(small, big, size, 0, 0, cv::INTER_LINEAR);
    return big;
}

cv::Mat shifted(const cv::Mat& m, int dx, int dy) {
    cv::Mat out;
    // The matrix translates by dx and dy. Nearest-neighbour sampling keeps levels exact, and
    // replicating the border fills the uncovered edge with copies of the edge pixels.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::warpAffine(m, out, shift, m.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    return out;
}

cv::Mat one_pixel_brighter(const cv::Mat& m) {
    cv::Mat out = m.clone();
    // The pixel moves one level up, or one level down when it is already 255, so the two frames
    // always differ by exactly one level at one pixel.
    uint8_t& v = out.at<uint8_t>(out.rows / 2, out.cols / 3);
    v = static_cast<uint8_t>(v < 255 ? v + 1 : v - 1);
    return out;
}

cv::Mat plus_noise(const cv::Mat& m, int amplitude, uint64_t seed) {
    // Signed 16-bit noise lets negative offsets through without wrapping. The final conversion to
    // 8 bits saturates to 0..255.
    cv::Mat n(m.size(), CV_16SC1);
    cv::RNG rng(seed);
    rng.fill(n, cv::RNG::UNIFORM, -amplitude, amplitude + 1);
    cv::Mat wide;
    m.convertTo(wide, CV_16SC1);
    cv::Mat out;
    cv::Mat(wide + n).convertTo(out, CV_8UC1);
    return out;
}

TEST(FastPairSimilarity, StoresWhatTheMatchStoresOnHardSyntheticPairsOfEverySize) {
    // cv::Size is width by height. The sizes run from 32 x 32, through the odd 33 x 47, up to 2160
    // x 3840.
    const cv::Size sizes[] = {{32, 32}, {33, 47}, {360, 640}, {720, 1280}, {1080, 2400}, {2160, 3840}};
    Tally tally;
    // The seed grows after each use, so every noise image differs.
    uint64_t seed = 1;
    for (const cv::Size& size : sizes) {
        // This suffix ends every pair name and is cut off again below to recover the kind.
        const std::string at = " " + std::to_string(size.width) + "x" + std::to_string(size.height);
        const cv::Mat light = page(size, 245, 40);
        const cv::Mat dark = page(size, 18, 200);
        const cv::Mat dim = page(size, 128, 131);  // all but flat: spread ratio in the hundreds
        const cv::Mat grey = page(size, 120, 140);
        const cv::Mat faint = plus_noise(cv::Mat(size, CV_8UC1, cv::Scalar(200)), 3, seed++);
        const std::vector<Pair> pairs = {
            {"noise" + at, noise(size, 0, 255, seed++), noise(size, 0, 255, seed++)},
            {"noise itself, one pixel off" + at, light, one_pixel_brighter(light)},
            {"encoder-like noise on a page" + at, light, plus_noise(light, 2, seed++)},
            {"encoder-like noise on a dark page" + at, dark, plus_noise(dark, 2, seed++)},
            {"inverted" + at, light, 255 - light},
            {"dark against light" + at, dark, light},
            {"shifted by a row" + at, light, shifted(light, 0, 1)},
            {"shifted by a column" + at, dark, shifted(dark, 3, 0)},
            {"low contrast" + at, grey, plus_noise(grey, 1, seed++)},
            {"low contrast shifted" + at, grey, shifted(grey, 0, 2)},
            {"nearly flat" + at, dim, shifted(dim, 1, 1)},
            {"faint noise" + at, faint, plus_noise(faint, 1, seed++)},
            {"flat against a page" + at, cv::Mat(size, CV_8UC1, cv::Scalar(77)), light},
            {"a page against flat" + at, light, cv::Mat(size, CV_8UC1, cv::Scalar(77))},
            {"identical" + at, dark, dark.clone()},
            {"flat against flat" + at, cv::Mat(size, CV_8UC1, cv::Scalar(255)), cv::Mat(size, CV_8UC1, cv::Scalar(254))},
            {"flat against itself" + at, cv::Mat(size, CV_8UC1, cv::Scalar(0)), cv::Mat(size, CV_8UC1, cv::Scalar(0))},
        };
        // At the largest sizes one match takes a good part of a second: there the kinds
        // whose error could grow with the size.
        const bool large = size.area() > 1000 * 1000;
        // These kinds are the only ones checked at sizes over a million pixels.
        const std::string kinds_for_large[] = {"noise", "encoder-like noise on a page",
                                               "encoder-like noise on a dark page", "low contrast",
                                               "nearly flat", "faint noise", "a page against flat"};
        for (const Pair& p : pairs) {
            // Drops the size suffix appended above. "noise 32x32" becomes "noise".
            const std::string kind = p.name.substr(0, p.name.size() - at.size());
            if (!large || std::find(std::begin(kinds_for_large), std::end(kinds_for_large), kind) !=
                              std::end(kinds_for_large)) {
                check_pair(p, tally);
            }
        }
    }
    report("synthetic pairs", tally);
}

TEST(ExactCorrelation, MomentsAndCrossSumsEqualTheDirectSumsWhateverTheRowLayout) {
    // Widths around the 16-pixel blocks, a view into a larger image (rows not contiguous)
    // and the brightest pixels, where the narrow lanes are closest to overflowing.
    cv::Mat big = noise({300, 40}, 0, 255, 5);
    // Widths 1, 15, 16 and 17 sit around the 16-pixel blocks. The view of big has rows that are
    // not contiguous. The all-255 image is 64 rows of 4100 columns.
    const cv::Mat views[] = {noise({1, 1}, 0, 255, 1),     noise({15, 3}, 0, 255, 2),
                             noise({16, 3}, 0, 255, 3),    noise({17, 5}, 200, 255, 4),
                             big(cv::Rect(3, 2, 250, 30)), cv::Mat(64, 4100, CV_8UC1, cv::Scalar(255))};
    for (const cv::Mat& a : views) {
        // For the all-255 view, b is all zero.
        const cv::Mat b = 255 - a;
        // The direct sums need 64 bits: the squares of the all-255 image total 262400 * 65025,
        // about 1.7e10, past the 32-bit range.
        uint64_t sum = 0, squares = 0, cross = 0;
        for (int y = 0; y < a.rows; ++y) {
            for (int x = 0; x < a.cols; ++x) {
                // Widening to uint64_t makes va * va and va * b multiply in 64 bits.
                const uint64_t va = a.at<uint8_t>(y, x);
                sum += va;
                squares += va * va;
                cross += va * b.at<uint8_t>(y, x);
            }
        }
        SCOPED_TRACE(testing::Message() << a.cols << " x " << a.rows);
        const flash::PixelMoments m = flash::pixel_moments(a);
        EXPECT_EQ(m.count, static_cast<uint64_t>(a.total()));
        EXPECT_EQ(m.sum, sum);
        EXPECT_EQ(m.squares, squares);
        EXPECT_EQ(flash::cross_sum(a, b), cross);
    }
}

TEST(ExactCorrelation, GivesNoEstimateForFlatFramesOrFramesOfDifferentSizes) {
    const cv::Mat flat(20, 20, CV_8UC1, cv::Scalar(9));
    const cv::Mat textured = noise({20, 20}, 0, 255, 8);
    const cv::Mat other = noise({20, 21}, 0, 255, 9);
    const auto estimate = [](const cv::Mat& a, const cv::Mat& b) {
        // cross_sum is called only for frames of the same size; other pairs pass 0.
        const uint64_t cross = a.size == b.size ? flash::cross_sum(a, b) : 0;
        return flash::estimate_correlation(flash::pixel_moments(a), flash::pixel_moments(b), cross);
    };
    // A flat frame gives no estimate in either order, and neither do frames of different sizes or
    // empty frames.
    EXPECT_FALSE(estimate(flat, textured));
    EXPECT_FALSE(estimate(textured, flat));
    EXPECT_FALSE(estimate(textured, other));
    EXPECT_FALSE(estimate(cv::Mat(), cv::Mat()));
    const auto same = estimate(textured, textured);
    ASSERT_TRUE(same);
    // A frame against itself gives 1 and against its inverse -1, each to within 1e-15.
    EXPECT_NEAR(same->value, 1.0, 1e-15);
    const auto inverse = estimate(textured, 255 - textured);
    ASSERT_TRUE(inverse);
    EXPECT_NEAR(inverse->value, -1.0, 1e-15);
}

TEST(CertainSimilarity, AnswersOnlyWhenEveryValueWithinTheBoundStoresTheSame) {
    struct Case {
        const char* name;
        double value;
        double bound;
        bool exact_as_change;
        std::optional<float> expected;
    };
    // A bound of 1e-6 is wide enough to cross a rounding step or zero only when the value sits
    // right at it.
    const double tiny = 1e-6;
    // By these cases, a positive value stores itself rounded to three decimals (0.8123 gives
    // 0.812), and a negative one stores 1 - m (-0.25 gives 1.25). 0.8125 ± 1e-6 spans two rounded
    // values, so there is no answer. When ones count as changes, 0.9999995 ± 1e-6 reaches 1, so
    // there is no answer either.
    const Case cases[] = {
        {"well inside a step", 0.8123, tiny, false, 0.812f},
        {"across a rounding step", 0.8125, tiny, false, std::nullopt},
        {"negative", -0.25, tiny, false, 1.25f},
        {"across zero", 0.0, tiny, false, std::nullopt},
        {"just above zero, but the bound reaches it", 5e-7, tiny, false, std::nullopt},
        {"a hair below one", 0.9999995, tiny, false, 1.0f},
        {"a hair below one, ones as changes", 0.9999995, tiny, true, std::nullopt},
        {"exactly one", 1.0, tiny, false, 1.0f},
        {"close to one but clear of it, ones as changes", 0.9991, tiny, true, 0.999f},
        {"exactly minus one", -1.0, tiny, false, 2.0f},
    };
    for (const Case& c : cases) {
        // nullopt means the bound leaves the stored value open.
        EXPECT_EQ(flash::certain_similarity({c.value, c.bound}, flash::SimilarityParams{c.exact_as_change}),
                  c.expected)
            << c.name;
    }
}

}  // namespace
