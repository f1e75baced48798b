// Synthesises the bundled sample recording: a phone screen (360 x 640, portrait, 60 fps,
// 3 s) that shows a still list page, swipes sideways to a second page and, half-way
// through the swipe, flashes the incoming page's surface blank white for one frame and
// as a white loading skeleton for the next, then stands still again.
//
// Usage: make-sample-recording <output.mp4>
//
// The output is deterministic: every shape comes from fixed tables and cv::RNG seeds.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;
constexpr double kFps = 60.0;
constexpr int kFrames = 180;

// Screen layout, in rows.
constexpr int kStatusBottom = 24;
constexpr int kAppBarBottom = 80;
constexpr int kNavTop = 592;
constexpr int kRowHeight = 64;

// The swipe runs over frames [kSwipeFirst, kSwipeFirst + kSwipeFrames).
constexpr int kSwipeFirst = 60;
constexpr int kSwipeFrames = 24;
// The glitch: a blank white surface, then its white loading skeleton.
constexpr int kBlankFrame = kSwipeFirst + 9;
constexpr int kSkeletonFrame = kBlankFrame + 1;

// No colour of the regular UI is pure white, so only the glitch frames hold level 255.
const cv::Scalar kStatusColor(140, 150, 160);
const cv::Scalar kStatusIcon(225, 225, 225);
const cv::Scalar kPrimary(136, 150, 0);
const cv::Scalar kOnPrimary(240, 240, 240);
const cv::Scalar kPageBackground(238, 238, 238);
const cv::Scalar kDivider(218, 218, 218);
const cv::Scalar kTitleText(60, 60, 60);
const cv::Scalar kBodyText(150, 150, 150);
const cv::Scalar kNavBackground(246, 246, 246);
const cv::Scalar kNavIcon(120, 120, 120);
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kSkeletonBar(232, 232, 232);
const cv::Scalar kSkeletonShape(221, 221, 221);

// One list row: avatar colour and the widths of its two text lines.
struct ListRow {
    cv::Scalar avatar;
    int title_width;
    int body_width;
};

std::vector<ListRow> make_rows(uint64_t seed) {
    static const cv::Scalar avatars[] = {{66, 133, 244}, {219, 68, 55}, {15, 157, 88},
                                         {244, 180, 0},  {171, 71, 188}, {0, 172, 193}};
    cv::RNG rng(seed);
    std::vector<ListRow> rows;
    for (int r = 0; r < (kNavTop - kAppBarBottom) / kRowHeight + 1; ++r) {
        rows.push_back({avatars[rng.uniform(0, 6)], rng.uniform(110, 230), rng.uniform(150, 260)});
    }
    return rows;
}

// Content area of one page (rows kAppBarBottom .. kNavTop), drawn at its own origin.
cv::Mat draw_page(const std::vector<ListRow>& rows, bool skeleton) {
    const int height = kNavTop - kAppBarBottom;
    cv::Mat page(height, kWidth, CV_8UC3, skeleton ? kWhite : kPageBackground);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int top = static_cast<int>(r) * kRowHeight;
        const ListRow& row = rows[r];
        const cv::Point centre(40, top + kRowHeight / 2);
        cv::circle(page, centre, 20, skeleton ? kSkeletonShape : row.avatar, cv::FILLED, cv::LINE_AA);
        cv::rectangle(page, cv::Rect(76, top + 17, row.title_width, 11),
                      skeleton ? kSkeletonBar : kTitleText, cv::FILLED);
        cv::rectangle(page, cv::Rect(76, top + 37, row.body_width, 9),
                      skeleton ? kSkeletonBar : kBodyText, cv::FILLED);
        if (!skeleton) {
            cv::line(page, {76, top + kRowHeight - 1}, {kWidth, top + kRowHeight - 1}, kDivider, 1);
        }
    }
    return page;
}

void draw_status_bar(cv::Mat& screen) {
    screen(cv::Rect(0, 0, kWidth, kStatusBottom)).setTo(kStatusColor);
    // Clock digits, signal bars and a battery.
    for (int d = 0; d < 4; ++d) {
        cv::rectangle(screen, cv::Rect(14 + d * 9 + (d >= 2 ? 5 : 0), 7, 6, 10), kStatusIcon, cv::FILLED);
    }
    for (int b = 0; b < 4; ++b) {
        cv::rectangle(screen, cv::Rect(290 + b * 6, 16 - b * 3, 4, 2 + b * 3), kStatusIcon, cv::FILLED);
    }
    cv::rectangle(screen, cv::Rect(320, 7, 24, 11), kStatusIcon, 1);
    cv::rectangle(screen, cv::Rect(322, 9, 16, 7), kStatusIcon, cv::FILLED);
}

// The app bar with its title and a sync indicator that turns a little every frame, so
// that no two frames of the recording are identical.
void draw_app_bar(cv::Mat& screen, const std::string& title, int frame) {
    screen(cv::Rect(0, kStatusBottom, kWidth, kAppBarBottom - kStatusBottom)).setTo(kPrimary);
    cv::putText(screen, title, {18, 60}, cv::FONT_HERSHEY_SIMPLEX, 0.7, kOnPrimary, 2, cv::LINE_AA);
    const double angle = frame * 12.0;
    cv::ellipse(screen, {326, 52}, {11, 11}, angle, 0, 270, kOnPrimary, 3, cv::LINE_AA);
}

void draw_nav_bar(cv::Mat& screen) {
    screen(cv::Rect(0, kNavTop, kWidth, kHeight - kNavTop)).setTo(kNavBackground);
    cv::line(screen, {0, kNavTop}, {kWidth, kNavTop}, kDivider, 1);
    for (int i = 0; i < 4; ++i) {
        const cv::Point centre(45 + i * 90, kNavTop + 24);
        cv::circle(screen, centre, 10, i == 0 ? kPrimary : kNavIcon, cv::FILLED, cv::LINE_AA);
    }
}

// Smooth start and stop of the swipe: 0 at the first swipe frame's predecessor, 1 at its end.
double swipe_progress(int frame) {
    const double t = std::clamp((frame - kSwipeFirst + 1) / double(kSwipeFrames), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Page A slides out to the left while page B comes in from the right.
void place_pages(cv::Mat& screen, const cv::Mat& page_a, const cv::Mat& page_b, int offset) {
    cv::Mat content = screen(cv::Rect(0, kAppBarBottom, kWidth, kNavTop - kAppBarBottom));
    if (offset < kWidth) {
        page_a(cv::Rect(offset, 0, kWidth - offset, content.rows))
            .copyTo(content(cv::Rect(0, 0, kWidth - offset, content.rows)));
    }
    if (offset > 0) {
        page_b(cv::Rect(0, 0, offset, content.rows))
            .copyTo(content(cv::Rect(kWidth - offset, 0, offset, content.rows)));
    }
}

cv::Mat draw_frame(int frame, const cv::Mat& page_a, const cv::Mat& page_b,
                   const cv::Mat& skeleton_b) {
    cv::Mat screen(kHeight, kWidth, CV_8UC3, kWhite);
    draw_status_bar(screen);
    if (frame == kBlankFrame) {
        return screen;  // the incoming surface before anything is drawn on it
    }
    if (frame == kSkeletonFrame) {
        screen(cv::Rect(0, kStatusBottom, kWidth, kAppBarBottom - kStatusBottom)).setTo(kSkeletonShape);
        skeleton_b.copyTo(screen(cv::Rect(0, kAppBarBottom, kWidth, kNavTop - kAppBarBottom)));
        return screen;
    }
    const int offset = static_cast<int>(std::lround(kWidth * swipe_progress(frame)));
    draw_app_bar(screen, offset < kWidth / 2 ? "Inbox" : "Archive", frame);
    place_pages(screen, page_a, page_b, offset);
    draw_nav_bar(screen);
    return screen;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: make-sample-recording <output.mp4>\n";
        return 2;
    }
    const cv::Mat page_a = draw_page(make_rows(11), false);
    const std::vector<ListRow> rows_b = make_rows(23);
    const cv::Mat page_b = draw_page(rows_b, false);
    const cv::Mat skeleton_b = draw_page(rows_b, true);

    cv::VideoWriter writer(argv[1], cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps,
                           cv::Size(kWidth, kHeight));
    if (!writer.isOpened()) {
        std::cerr << "Cannot open " << argv[1] << " for writing\n";
        return 1;
    }
    for (int f = 0; f < kFrames; ++f) {
        writer.write(draw_frame(f, page_a, page_b, skeleton_b));
    }
    writer.release();
    return 0;
}
