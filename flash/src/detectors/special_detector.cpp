#include "detectors/special_detector.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"

namespace flash {

namespace {

// Whether `to` comes more than `limit_ms` after `from`, for any timestamps a source gives.
bool more_than_after(int64_t from, int64_t to, int64_t limit_ms) {
    int64_t t = 0;
    if (__builtin_sub_overflow(to, from, &t)) {
        return to > from;
    }
    return t > limit_ms;
}

}  // namespace

std::vector<FlashFinding> SpecialFlashDetector::detect(const SceneView& scene, FrameStore& store) const {
    if (!scene.holds(2)) {
        return {};
    }
    std::vector<Sample> samples;
    samples.reserve(static_cast<std::size_t>(scene.end - scene.start));
    std::vector<FlashFinding> findings;
    std::size_t rise = 0;
    for (int32_t i = scene.start; i < scene.end; ++i) {
        const FrameRecord& frame = scene[i];
        // An undecodable frame measures 0 and still takes part in the scans. The pass
        // measures every frame of a follow-hand step, so that no frame is decoded again.
        if (const std::optional<HalvesPureRatio> measured = scene.measured.halves_pure_ratio_at(i)) {
            samples.push_back({&frame, measured->whole, measured->left_half});
        } else {
            samples.push_back({&frame, most_common_color_ratio_gray(store.gray(frame), 1).ratio, std::nullopt});
        }
        scan_spike(samples, samples.size() - 1, rise, scene, store, findings);
    }
    find_isolated(samples, scene, findings);
    return findings;
}

void SpecialFlashDetector::scan_spike(const std::vector<Sample>& samples, std::size_t i,
                                      std::size_t& rise, const SceneView& scene, FrameStore& store,
                                      std::vector<FlashFinding>& findings) const {
    if (i == 0) {
        return;
    }
    const float step = samples[i].pure_ratio - samples[i - 1].pure_ratio;
    if (step > narrow(params_.special_pure_spike)) {
        // A pending rise whose sample before it lies more than the span back can pass no
        // later fall's span test (timestamps do not decrease): the newer rise takes its
        // place, so a second spike on a still stretch is tested on its own rise. Within
        // the span the first rise stays, so that overlapping spikes chain.
        if (rise == 0 ||
            (!similarity_.exact_match_as_change &&
             more_than_after(samples[rise - 1].frame->timestamp_ms, samples[i].frame->timestamp_ms,
                             params_.special_pure_span_max_ms))) {
            rise = i;
        }
    } else if (-step > narrow(params_.special_pure_spike)) {
        // The rise stays pending: a later fall is tested against the same rise.
        if (rise != 0) {
            if (auto finding = test_spike(samples[rise - 1], samples[rise], samples[i], scene, store)) {
                findings.push_back(std::move(*finding));
            }
        }
    } else if (samples[i].frame->similarity < narrow(params_.special_template_break)) {
        rise = 0;
    }
}

std::optional<FlashFinding> SpecialFlashDetector::test_spike(const Sample& before, const Sample& peak,
                                                             const Sample& fall, const SceneView& scene,
                                                             FrameStore& store) const {
    if (more_than_after(before.frame->timestamp_ms, fall.frame->timestamp_ms, params_.special_pure_span_max_ms)) {
        return std::nullopt;
    }
    const float smaller_step = std::min(std::fabs(peak.pure_ratio - before.pure_ratio),
                                        std::fabs(fall.pure_ratio - peak.pure_ratio));
    if (smaller_step < narrow(params_.special_pure_step_min)) {
        return std::nullopt;
    }
    std::optional<float> left_ratio;
    if (peak.left_half) {
        left_ratio = *peak.left_half;
    } else if (const cv::Mat gray = store.gray(*peak.frame); gray.cols >= 2) {
        left_ratio = most_common_color_ratio_gray(gray.colRange(0, gray.cols / 2), 1).ratio;
    }
    if (!left_ratio || *left_ratio < narrow(params_.special_left_pure_min)) {
        return std::nullopt;
    }
    return scene.finding(*before.frame, *fall.frame, FlashType::special_follow_hand_pure);
}

void SpecialFlashDetector::find_isolated(const std::vector<Sample>& samples, const SceneView& scene,
                                         std::vector<FlashFinding>& findings) const {
    const int64_t w = std::max<int64_t>(params_.special_surround_window, 1);
    const float low = narrow(params_.special_isolated_low_sim);
    const float surround_min = narrow(params_.special_surround_sim_min);
    const auto n = static_cast<int64_t>(samples.size());
    const auto sim = [&samples](int64_t k) {
        return samples[static_cast<std::size_t>(k)].frame->similarity;
    };
    for (int64_t i = 1; i < n; ++i) {
        // The frame of sample i-1 resembles neither its predecessor nor its successor.
        if (!(sim(i - 1) <= low && sim(i) <= low)) {
            continue;
        }
        if (i < w + 1 || !(i + w + 1 < n)) {
            continue;
        }
        float m = 1.0f;
        for (int64_t k = i - w; k <= i - 1; ++k) {
            m = std::min(m, sim(k));
        }
        for (int64_t k = i + 1; k <= i + w; ++k) {
            m = std::min(m, sim(k));
        }
        if (m >= surround_min) {
            findings.push_back(scene.finding(*samples[static_cast<std::size_t>(i - 2)].frame,
                                             *samples[static_cast<std::size_t>(i)].frame,
                                             FlashType::special_follow_hand_low_similarity));
        }
    }
}

}  // namespace flash
