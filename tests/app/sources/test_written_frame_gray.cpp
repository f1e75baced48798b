// The gray image of a frame the program writes itself is computed in memory instead of
// decoding the written PNG; it must be exactly what decoding the file gives.

#include <gtest/gtest.h>

#include <cstdint>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "sources/written_frame_gray.hpp"
#include "test_support.hpp"

namespace {

using testing_support::TempDir;

// Every one of the 2^24 colours once, as a 4096 x 4096 BGR image.
cv::Mat every_colour() {
    cv::Mat image(4096, 4096, CV_8UC3);
    for (int y = 0; y < image.rows; ++y) {
        auto* p = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; ++x) {
            const uint32_t v = static_cast<uint32_t>(y) * 4096u + static_cast<uint32_t>(x);
            p[x] = cv::Vec3b(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
        }
    }
    return image;
}

TEST(WrittenFrameGray, EqualsDecodingTheWrittenFileForEveryColour) {
    TempDir dir;
    const cv::Mat colours = every_colour();
    const auto file = dir / "colours.png";
    testing_support::write_image(file, colours);
    const cv::Mat decoded = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(decoded.size(), colours.size());

    ASSERT_TRUE(app::written_frame_gray_is_exact());
    const cv::Mat computed = app::gray_of_written_frame(colours);
    ASSERT_EQ(computed.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(computed != decoded), 0);

    // The reason for the fixed-point formula: the usual colour conversion rounds
    // differently on a large share of colours.
    cv::Mat converted;
    cv::cvtColor(colours, converted, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(converted != decoded), 1 << 20);
}

TEST(WrittenFrameGray, HandDerivedLevels) {
    // (9797 R + 19234 G + 3737 B) >> 15, truncated; the weights add up to 32768.
    struct Case {
        cv::Vec3b bgr;
        int gray;
    };
    const Case cases[] = {
        {{0, 0, 255}, 76},     // 9797 * 255 = 2498235, / 32768 = 76.2
        {{0, 255, 0}, 149},    // 19234 * 255 = 4904670, / 32768 = 149.7
        {{255, 0, 0}, 29},     // 3737 * 255 = 952935, / 32768 = 29.08
        {{128, 128, 128}, 128},
        {{255, 255, 255}, 255},
        {{0, 0, 1}, 0},        // 9797 / 32768 truncates to 0
    };
    for (const Case& c : cases) {
        const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        EXPECT_EQ(app::png_fixed_point_gray(pixel).at<uint8_t>(0, 0), c.gray) << cv::Mat(c.bgr).t();
    }
}

// Rows are converted a vector at a time with the rest pixel by pixel; every width must give
// the formula's value for every pixel, also in a view whose rows are not contiguous.
TEST(WrittenFrameGray, EveryWidthAndRowLayoutGivesTheFormula) {
    cv::Mat noise(7, 100, CV_8UC3);
    cv::randu(noise, 0, 256);
    for (const int width : {1, 15, 16, 17, 31, 32, 33, 47, 64, 95, 99}) {
        const cv::Mat view = noise(cv::Rect(1, 0, width, noise.rows));
        const cv::Mat gray = app::png_fixed_point_gray(view);
        for (int y = 0; y < view.rows; ++y) {
            for (int x = 0; x < width; ++x) {
                const cv::Vec3b p = view.at<cv::Vec3b>(y, x);
                EXPECT_EQ(gray.at<uint8_t>(y, x), (9797 * p[2] + 19234 * p[1] + 3737 * p[0]) >> 15)
                    << "width " << width << " at " << x << "," << y;
            }
        }
    }
}

TEST(WrittenFrameGray, OtherFrameTypesAreLeftToTheDecoder) {
    // An empty answer makes the caller decode the written file instead.
    EXPECT_TRUE(app::gray_of_written_frame(cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))).empty());
    EXPECT_TRUE(app::gray_of_written_frame(cv::Mat(4, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4))).empty());
    EXPECT_TRUE(app::gray_of_written_frame(cv::Mat(4, 4, CV_16UC3, cv::Scalar(1, 2, 3))).empty());
    EXPECT_TRUE(app::gray_of_written_frame(cv::Mat()).empty());
}

}  // namespace
