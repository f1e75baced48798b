#include "detectors/motional_detector.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"

namespace flash {

namespace {

// Share of `gray`'s pixels that hold exactly `level`, relative to `pixel_count`. An
// unreadable frame holds no pixels; cv::compare would reject the empty image and so
// lose the whole segment's findings.
float exact_level_share(const cv::Mat& gray, int32_t level, float pixel_count) {
    if (gray.empty()) {
        return 0.0f;
    }
    cv::Mat equal;
    cv::compare(gray, cv::Scalar(level), equal, cv::CMP_EQ);
    return static_cast<float>(cv::countNonZero(equal)) / pixel_count;
}

}  // namespace

std::vector<FlashFinding> MotionalFlashDetector::detect(const SceneView& scene, FrameStore& store) const {
    if (!swipe_step_ || !scene.holds(2)) {
        return {};
    }

    const float high_keep = narrow(params_.motional_sim_high_keep);
    const float delta = narrow(params_.motional_sharp_sim_delta);
    std::vector<SharpChange> changes;
    const FrameRecord* prev = &scene[scene.start];
    for (int32_t k = scene.start + 1; k < scene.end; ++k) {
        const FrameRecord* cur = &scene[k];
        // A skipped frame still serves as the before frame of the next test.
        if (!(cur->similarity > high_keep) &&
            std::fabs(cur->similarity - prev->similarity) > delta && prev->similarity > 0.0f) {
            changes.push_back({prev, cur});
        }
        prev = cur;
    }

    std::vector<FlashFinding> findings;
    for (std::size_t j = 1; j < changes.size(); ++j) {
        if (auto finding = test_candidate(changes[j - 1], changes[j], scene, store)) {
            findings.push_back(std::move(*finding));
        }
    }
    return findings;
}

std::optional<FlashFinding> MotionalFlashDetector::test_candidate(const SharpChange& a, const SharpChange& b,
                                                                  const SceneView& scene, FrameStore& store) const {
    if (b.after->timestamp_ms - a.after->timestamp_ms > params_.motional_sharp_max_span_ms) {
        return std::nullopt;
    }

    // The last frame before the second change should be dominated by one gray level. An
    // unreadable middle frame shows no colour at all.
    const cv::Mat middle = store.gray(*b.before);
    if (middle.empty()) {
        return std::nullopt;
    }
    const PureColor pure = dilated_pure_ratio(middle);
    if (pure.ratio < narrow(params_.motional_mid_pure_min)) {
        return std::nullopt;
    }

    const float middle_pixels = static_cast<float>(middle.rows) * static_cast<float>(middle.cols);
    const float next_sim = narrow(params_.motional_next_sim_threshold);
    std::vector<float> samples;
    for (const FrameRecord* v = b.before->next; v != nullptr; v = v->next) {
        if (v->similarity < next_sim) {
            samples.push_back(exact_level_share(store.gray(*v), pure.level, middle_pixels));
        }
        if (v->timestamp_ms > b.after->timestamp_ms) {
            break;
        }
    }
    if (samples.size() < 2) {
        return std::nullopt;
    }

    float jump = 0.0f;
    for (std::size_t t = 1; t < samples.size(); ++t) {
        jump = std::max(jump, std::fabs(samples[t] - samples[t - 1]));
    }
    if (jump < narrow(params_.motional_color_jump_min)) {
        return std::nullopt;
    }
    return scene.finding(*a.before, *b.after, FlashType::motional_swipe_pure);
}

}  // namespace flash
