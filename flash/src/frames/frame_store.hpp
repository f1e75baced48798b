#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_images.hpp"
#include "flash/frame_record.hpp"
#include "metrics/flash_math.hpp"

namespace flash {

// The pictures of one run's frames as the later stages read them, owned by the run and
// passed by reference to segmentation and every detector. Gray frames come from the full
// gray cache (when the run keeps one), from the few frames decoded last, or from the run's
// FrameImages (by default the frames' files); colour frames from the FrameImages. It also
// remembers the last phase correlation computed. Asking for a picture may change what the
// store keeps, so readers hold it non-const; every kept answer is the one a new
// computation would give, as the frames do not change while a run lasts. What the
// similarity pass measured is apart from it, in PassMeasurements.
class FrameStore {
public:
    struct Options {
        bool keep_all_grays = false;   // the full gray cache: every frame decoded once per run
        bool remember_recent = true;   // the last few gray frames and the last phase correlation
    };

    FrameStore() : FrameStore(Options{}) {}
    // Pictures from the frames' files.
    explicit FrameStore(Options options);
    // Pictures from `images`, which must outlive the store.
    FrameStore(Options options, FrameImages& images) : options_(options), images_(&images) {}
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Gray image of `frame` (empty when its file cannot be decoded). It may share pixels
    // with the store: treat it as read-only.
    cv::Mat gray(const FrameRecord& frame);

    // Colour image of `frame`, from the FrameImages each time.
    cv::Mat color(const FrameRecord& frame);

    // Phase correlation of `a` and `b`, answered from memory when the same two images
    // (same type, size and content) were correlated last.
    PhaseShift phase_shift(const cv::Mat& a, const cv::Mat& b);

    // For the similarity pass, from any of its workers (different frames at the same
    // time): frame `index` was decoded as `gray`, which a full gray cache keeps.
    void keep_gray(int32_t index, const cv::Mat& gray);

    // After the pass: frame `index` shows the picture of frame index - 1, which a full gray
    // cache then keeps for it too.
    void repeat_gray(int32_t index);

private:
    struct KeptGray {
        int32_t index;
        std::string path;
        cv::Mat image;
    };
    static constexpr std::size_t kRecentGrays = 4;  // neighbours a window test or a detector revisits

    std::optional<cv::Mat> recent_gray(const FrameRecord& frame) const;
    void keep_recent_gray(const FrameRecord& frame, const cv::Mat& gray);

    Options options_;
    std::unique_ptr<FrameImages> own_images_;  // when reading the frames' files
    FrameImages* images_;
    std::mutex grays_guard_;      // the full gray cache, filled by the pass's workers
    std::vector<cv::Mat> grays_;  // the full gray cache, by index
    std::deque<KeptGray> recent_;
    cv::Mat phase_a_;
    cv::Mat phase_b_;
    PhaseShift phase_result_{};
};

}  // namespace flash
