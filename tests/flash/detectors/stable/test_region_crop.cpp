/*
 * Checks how crop_to_rect turns a fractional DiffRect into a sub-image of a numbered 6 x 8
 * picture. The cases expect bounds cut to their integer part and right and bottom clamped to the
 * image. A top or left at the image's size gives the whole image. A zero-width rectangle or one
 * left of the image gives the single top-left pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "detectors/stable/region_crop.hpp"

namespace {

// Width and height are derived from the edges, so callers give only the four bounds.
flash::DiffRect rect(double left, double right, double top, double bottom) {
    return {left, right, top, bottom, right - left, bottom - top};
}

// 6 rows x 8 columns; pixel (r, c) holds r * 8 + c, so a crop's first pixel tells its origin.
cv::Mat numbered() {
    cv::Mat m(6, 8, CV_8UC1);
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            // Values reach 5 * 8 + 7 = 47, so each fits a byte and no two pixels are alike.
            m.at<uint8_t>(r, c) = static_cast<uint8_t>(r * 8 + c);
        }
    }
    return m;
}

TEST(RegionCrop, BoundsAreTruncatedAndClampedToTheImage) {
    struct Case {
        const char* name;
        flash::DiffRect r;
        int rows, cols, first_pixel;
    };
    const std::vector<Case> cases = {
        {"inner rectangle", rect(2, 5, 1, 4), 3, 3, 1 * 8 + 2},
        // 1.7 -> 1, 4.9 -> 4, 0.5 -> 0, 2.2 -> 2
        {"fractional bounds keep their integer part", rect(1.7, 4.9, 0.5, 2.2), 2, 3, 1},
        {"right and bottom beyond the image are clamped", rect(6, 20, 4, 20), 2, 2, 4 * 8 + 6},
        {"top at the row count gives the whole image", rect(0, 2, 6, 8), 6, 8, 0},
        {"left at the column count gives the whole image", rect(8, 9, 0, 2), 6, 8, 0},
        {"zero width gives the top-left pixel", rect(3, 3, 1, 4), 1, 1, 0},
        {"rectangle left of the image gives the top-left pixel", rect(-5, -1, 2, 4), 1, 1, 0},
    };
    const cv::Mat image = numbered();
    for (const Case& c : cases) {
        const cv::Mat out = flash::crop_to_rect(image, c.r);
        ASSERT_EQ(out.rows, c.rows) << c.name;
        ASSERT_EQ(out.cols, c.cols) << c.name;
        // A first pixel of 1 * 8 + 2 = 10 means the crop starts at row 1, column 2.
        EXPECT_EQ(out.at<uint8_t>(0, 0), c.first_pixel) << c.name;
    }
}

TEST(RegionCrop, EmptyImageStaysEmpty) {
    EXPECT_TRUE(flash::crop_to_rect(cv::Mat(), rect(0, 4, 0, 4)).empty());
}

}  // namespace
