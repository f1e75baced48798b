#include "flash/image_flash_analyzer.hpp"

#include <iterator>
#include <optional>
#include <stdexcept>

#include "pass/parallel_similarity_pass.hpp"
#include "findings/findings_postprocess.hpp"
#include "frames/gray_cache.hpp"
#include "detectors/motional_detector.hpp"
#include "frames/recent_results.hpp"
#include "pass/similarity_pass.hpp"
#include "detectors/special_detector.hpp"
#include "detectors/stable/stable_detector.hpp"
#include "scenes/video_scene_parser.hpp"

namespace flash {

namespace {
// The run's gray cache when the parameters ask to keep decoded frames, else none.
std::optional<GrayCache> run_cache_for(const FlashParams& params, std::size_t frame_count) {
    std::optional<GrayCache> cache;
    if (params.retain_gray_cache) {
        cache.emplace(frame_count);
    }
    return cache;
}
}  // namespace

DetectorSet make_default_detectors(const FlashParams& params) {
    DetectorSet detectors;
    detectors[0] = std::make_unique<StableFlashDetector>(params);
    detectors[1] = std::make_unique<MotionalFlashDetector>(params);
    detectors[2] = std::make_unique<SpecialFlashDetector>(params);
    return detectors;
}

std::vector<FlashFinding> dispatch_segments(const FrameList& frames,
                                            const std::vector<SceneSegment>& segments,
                                            const DetectorSet& detectors) {
    std::vector<FlashFinding> findings;
    for (const SceneSegment& segment : segments) {
        if (!(segment.start < segment.end)) {
            continue;
        }
        const auto type = static_cast<int32_t>(segment.scene_type);
        const std::size_t slot = type == 0 ? 0 : type == 1 ? 1 : 2;
        const std::size_t kept = findings.size();
        try {
            std::vector<FlashFinding> found = detectors[slot]->detect(
                frames, segment.start, segment.end, scene_name(segment.scene_type));
            findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                            std::make_move_iterator(found.end()));
        } catch (...) {
            // A detector failure loses only this segment's findings, silently.
            findings.resize(kept);
        }
    }
    return findings;
}

std::vector<FlashFinding> ImageFlashAnalyzer::run(FrameList& frames) const {
    if (frames.size() <= 1) {
        return {};
    }
    // Declared before the scope so that the previous cache is current again before the
    // run's cache is released, on return and on unwinding alike.
    std::optional<GrayCache> cache = run_cache_for(params_, frames.size());
    GrayCache* run_cache = cache ? &*cache : nullptr;
    const GrayCacheScope scope(run_cache);

    if (params_.io_ring_slots < 2) {
        // The plain pass records no sizes, so every later stage does all of its work.
        sequential_similarity_pass(frames);
        return analyse(frames, nullptr);
    }
    PassMeasurements measured;
    parallel_similarity_pass(frames, params_.io_ring_slots, run_cache, &measured,
                             VideoSceneParser(params_).checks_drops());
    return analyse(frames, &measured);
}

std::vector<FlashFinding> ImageFlashAnalyzer::run_measured(FrameList& frames,
                                                           const PassMeasurements& measured) const {
    if (frames.size() <= 1) {
        return {};
    }
    std::optional<GrayCache> cache = run_cache_for(params_, frames.size());
    const GrayCacheScope scope(cache ? &*cache : nullptr);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        store_pair(frames, i, frames[i].similarity);
    }
    return analyse(frames, &measured);
}

std::vector<FlashFinding> ImageFlashAnalyzer::analyse(FrameList& frames,
                                                      const PassMeasurements* measured) const {
    const FrameShapesScope shapes_scope(measured != nullptr ? &measured->shapes : nullptr);
    RecentResults recent;
    const RecentResultsScope recent_scope(&recent);
    const std::vector<SceneSegment> segments =
        VideoSceneParser(params_, measured != nullptr ? &measured->drops : nullptr).parse(frames);

    const DetectorSet detectors = make_detectors_(params_);
    for (const auto& detector : detectors) {
        if (!detector) {
            throw std::invalid_argument("detector set has an empty slot");
        }
    }
    std::vector<FlashFinding> findings = dispatch_segments(frames, segments, detectors);

    findings = postprocess_findings(std::move(findings), params_);
    for (FlashFinding& f : findings) {
        f.video_start_time_ms = f.start_time_ms - params_.video_start_timestamp;
        f.video_end_time_ms = f.end_time_ms - params_.video_start_timestamp;
    }
    return findings;
}

}  // namespace flash
