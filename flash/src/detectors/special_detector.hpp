#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds follow-hand flashes inside one SPECIAL scene: pure-colour spikes
// ("special_follow_hand_pure") and isolated odd frames
// ("special_follow_hand_low_similarity"). All spikes come first, then all odd frames.
class SpecialFlashDetector : public FlashDetector {
public:
    // `similarity.exact_match_as_change` also keeps the pending rise literal: a newer rise
    // never replaces it, as in the documents made before that rule.
    SpecialFlashDetector(FollowHandParams params, SimilarityParams similarity)
        : params_(std::move(params)), similarity_(similarity) {}

    // SPECIAL scenes, and any type segmentation does not name (which reports as STABLE).
    bool takes(SceneType type) const override { return type != SceneType::STABLE && type != SceneType::ANIMATOR; }
    std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const override;

    // One segment frame with the pure ratio (tolerance 1) of its undilated gray image and,
    // when the similarity pass measured it, that of its left half (nothing inside: the
    // frame has no halves).
    struct Sample {
        const FrameRecord* frame = nullptr;
        float pure_ratio = 0.0f;
        std::optional<std::optional<float>> left_half;
    };

private:
    std::optional<FlashFinding> test_spike(const Sample& before, const Sample& peak, const Sample& fall,
                                           const SceneView& scene, FrameStore& store) const;
    // The spike scan's step at samples[i], the last sample measured so far: a spike is
    // tested as soon as its fall is measured, while its peak frame was asked for recently.
    // `rise` carries the place of the pending rise from step to step (0: none, as no
    // rise can be at the first sample).
    void scan_spike(const std::vector<Sample>& samples, std::size_t i, std::size_t& rise,
                    const SceneView& scene, FrameStore& store, std::vector<FlashFinding>& findings) const;
    void find_isolated(const std::vector<Sample>& samples, const SceneView& scene,
                       std::vector<FlashFinding>& findings) const;

    FollowHandParams params_;
    SimilarityParams similarity_;
};

}  // namespace flash
