// Cells of a frame and the light measured in them: where cell edges fall, the field in
// cells, and each cell's relative luminance and red measure from its mean linear colour.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "photosensitivity/light_grid.hpp"
#include "photosensitivity/srgb_table.hpp"

namespace {

using flash::CellLayout;

TEST(CellLayout, CellsAboutSixteenAcrossTheFieldWithEdgesOnEvenPixels) {
    const struct {
        cv::Size size;
        double field_width, field_height;
        int columns, rows, field_columns, field_rows;
    } cases[] = {
        {{360, 640}, 1.0 / 3, 1.0 / 3, 48, 48, 16, 16},  // the default field
        {{1080, 2400}, 0.77, 0.35, 21, 46, 16, 16},      // a phone held at the usual distance
        {{360, 640}, 2.0, 1.0, 16, 16, 16, 16},          // a field larger than the frame is the frame
        {{40, 30}, 0.1, 0.1, 20, 15, 2, 2},              // no cell narrower than two pixels
        {{1, 1}, 1.0 / 3, 1.0 / 3, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        const CellLayout layout = flash::cell_layout(c.size, c.field_width, c.field_height);
        EXPECT_EQ(layout.columns(), c.columns);
        EXPECT_EQ(layout.rows(), c.rows);
        const flash::FieldCells field = flash::field_cells(layout, c.field_width, c.field_height);
        EXPECT_EQ(field.columns, c.field_columns);
        EXPECT_EQ(field.rows, c.field_rows);
        for (const auto* edges : {&layout.x_edges, &layout.y_edges}) {
            EXPECT_EQ(edges->front(), 0);
            EXPECT_EQ(edges->back(), edges == &layout.x_edges ? c.size.width : c.size.height);
            for (std::size_t k = 1; k < edges->size(); ++k) {
                EXPECT_LT((*edges)[k - 1], (*edges)[k]) << "an empty cell";
                if (k + 1 < edges->size()) {
                    EXPECT_EQ((*edges)[k] % 2, 0) << "an inner edge on an odd pixel";
                }
            }
        }
    }
}

// One cell per frame (a field as large as a 4 x 4 frame) makes each case one number.
flash::LightGrid one_cell(const cv::Mat& bgr) {
    const CellLayout layout = flash::cell_layout(bgr.size(), 1.0, 1.0);
    CellLayout whole = layout;
    whole.x_edges = {0, bgr.cols};
    whole.y_edges = {0, bgr.rows};
    return flash::measure_light(bgr, whole, flash::linear_srgb_table());
}

TEST(LightGrid, MeasuresRelativeLuminanceAndRedOfTheMeanLinearColour) {
    const cv::Mat checks = [] {
        cv::Mat m(4, 4, CV_8UC3, cv::Scalar::all(0));
        for (int y = 0; y < 4; ++y) {
            for (int x = (y % 2); x < 4; x += 2) {
                m.at<cv::Vec3b>(y, x) = cv::Vec3b(255, 255, 255);
            }
        }
        return m;
    }();
    const struct {
        const char* name;
        cv::Mat frame;
        double luminance, red;
        bool saturated;
    } cases[] = {
        {"white", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(255)), 1.0, 0.0, false},
        {"black", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), 0.0, 0.0, false},
        {"pure red", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 0, 255)), 0.2126, 320.0, true},
        {"green", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 255, 0)), 0.7152, 0.0, false},
        // A gray of the red's luminance: no red at all.
        {"gray 127", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(127)), 0.2122, 0.0, false},
        // Half the light is half the linear sum, not the linearised mean level (0.21).
        {"black and white checks", checks, 0.5, 0.0, false},
        // Orange: R = 1, G = 0.2159: R / (R + G + B) = 0.82, (R − G − B) × 320 = 250.9.
        {"orange", cv::Mat(4, 4, CV_8UC3, cv::Scalar(0, 128, 255)), 0.2126 + 0.7152 * 0.21586, 250.92, true},
        // Pink: R / (R + G + B) = 1 / 1.43 = 0.70, below saturation.
        {"pink", cv::Mat(4, 4, CV_8UC3, cv::Scalar(128, 128, 255)), 0.2126 + 0.7874 * 0.21586, 181.85, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const flash::LightGrid grid = one_cell(c.frame);
        ASSERT_EQ(grid.luminance.size(), 1u);
        EXPECT_NEAR(grid.luminance[0], c.luminance, 2e-4);
        EXPECT_NEAR(grid.red[0], c.red, 0.05);
        EXPECT_EQ(grid.saturated_red[0] != 0, c.saturated);
    }
}

TEST(LightGrid, SinglePixelLinesAndChecksInvertedLeaveEveryCellAsItWas) {
    // 300 x 170: cells of 6 and 8 pixels across, 2 and 4 down.
    cv::Mat lines(170, 300, CV_8UC3), checks(170, 300, CV_8UC3);
    for (int y = 0; y < lines.rows; ++y) {
        for (int x = 0; x < lines.cols; ++x) {
            lines.at<cv::Vec3b>(y, x) = cv::Vec3b::all(x % 2 == 0 ? 255 : 0);
            checks.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x + y) % 2 == 0 ? 255 : 0);
        }
    }
    const auto table = flash::linear_srgb_table();
    for (const cv::Mat& pattern : {lines, checks}) {
        const CellLayout layout = flash::cell_layout(pattern.size(), 1.0 / 3, 1.0 / 3);
        const cv::Mat inverted = cv::Scalar::all(255) - pattern;
        const flash::LightGrid a = flash::measure_light(pattern, layout, table);
        const flash::LightGrid b = flash::measure_light(inverted, layout, table);
        for (std::size_t c = 0; c < a.luminance.size(); ++c) {
            EXPECT_NEAR(a.luminance[c], b.luminance[c], 1e-12) << "cell " << c;
        }
    }
}

}  // namespace
