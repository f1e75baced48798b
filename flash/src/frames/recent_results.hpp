#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// The last few gray frames decoded and the last phase correlation computed during one
// analysis, on one thread. The scene parser and the detectors walk neighbouring frames
// and test the same pair of frames in several overlapping windows; without a gray cache
// each such visit would decode the files and correlate the images again. Both are pure
// functions of their inputs while a run lasts (the frame files do not change), so the
// kept answers are the ones a new computation would give. Memory stays bounded: a few
// frames and one pair of images.
class RecentResults {
public:
    explicit RecentResults(std::size_t frame_slots = 4) : frame_slots_(frame_slots) {}

    // The kept gray image of `frame` (shared, read-only), or nothing.
    std::optional<cv::Mat> gray(const FrameRecord& frame) const;
    // Keeps a decoded, non-empty gray image; the oldest one leaves when all slots are taken.
    void keep_gray(const FrameRecord& frame, const cv::Mat& gray);

    // The kept phase correlation of exactly these two images (same type, size and
    // content), or nothing.
    std::optional<PhaseShift> phase(const cv::Mat& a, const cv::Mat& b) const;
    void keep_phase(const cv::Mat& a, const cv::Mat& b, const PhaseShift& result);

    // The calling thread's current memo, or nullptr.
    static RecentResults* current();

private:
    struct KeptGray {
        int32_t index;
        std::string path;
        cv::Mat image;
    };
    std::size_t frame_slots_;
    std::deque<KeptGray> grays_;
    cv::Mat phase_a_;
    cv::Mat phase_b_;
    PhaseShift phase_result_{};
};

// Makes a memo (or none) current on this thread until the scope ends.
class RecentResultsScope {
public:
    explicit RecentResultsScope(RecentResults* memo);
    ~RecentResultsScope();
    RecentResultsScope(const RecentResultsScope&) = delete;
    RecentResultsScope& operator=(const RecentResultsScope&) = delete;

private:
    RecentResults* previous_;
};

}  // namespace flash
