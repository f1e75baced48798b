/*
 * Runs one full analysis of a frame feed. A similarity pass reads the frames and records
 * measurements, and scene segmentation works over those measurements. Each segment is then
 * dispatched to the detectors, and the findings are post-processed. One FrameStore over the feed's
 * images is shared by the pass, the parser and the dispatch. Feeds of at most one frame skip all
 * of this and get zero-filled change series.
 */
#include "flash/image_flash_analyzer.hpp"

#include <stdexcept>
#include <utility>

#include "detectors/detector_set.hpp"
#include "detectors/flash_detector.hpp"
#include "detectors/moving/moving_flashes.hpp"
#include "findings/findings_postprocess.hpp"
#include "frames/frame_store.hpp"
#include "metrics/full_frame_change.hpp"
#include "pass/pass_measurements.hpp"
#include "pass/similarity_pass.hpp"
#include "records/step_profile.hpp"
#include "scenes/video_scene_parser.hpp"

namespace flash {

ImageFlashAnalyzer::ImageFlashAnalyzer(FlashParams params)
    : ImageFlashAnalyzer(std::move(params), make_default_detectors) {}

Analysis ImageFlashAnalyzer::run(FrameFeed& feed, RunProgress* progress) const {
    Analysis out;
    // Only a count of 0 or 1 takes this shortcut; a negative count goes through the full pass.
    if (feed.count() >= 0 && feed.count() <= 1) {
        out.frames = collect_frames(feed, progress);
        out.full_frame_change.assign(out.frames.size(), 0.0f);
        if (params_.moving.moving_flash) {
            out.moving_change.assign(out.frames.size(), 0.0f);
        }
        return out;
    }
    // Opened before the pass but read only after it: a video is not decoded again before
    // a later stage asks for a frame.
    const std::unique_ptr<FrameImages> images = feed.open_images();
    FrameStore store(FrameStore::Options{params_.pass.retain_gray_cache, true}, *images);
    const StepProfile profile = profile_of(params_.step);
    const WantedMeasurements measures{profile.segments_by_window(), profile.follow_hand_step,
                                      params_.moving.moving_flash ? moving_flash_kept_level(params_.moving) : 0};
    PassResult pass = similarity_pass(feed, store, params_.pass, params_.similarity, measures, progress);
    out.frames = std::move(pass.frames);
    const PassMeasurements& measured = pass.measured;
    out.full_frame_change = full_frame_change_series(measured.summaries(), params_.full_frame);
    // The computed series may differ in length from the frame list; resize pads it with 0 or trims
    // it, giving exactly one value per frame.
    out.full_frame_change.resize(out.frames.size(), 0.0f);
    if (params_.moving.moving_flash) {
        out.moving_change.assign(out.frames.size(), 0.0f);
        const std::vector<ContentMotion>& motions = measured.motions();
        // Bounded by both sizes, so frames without a motion record keep 0.
        for (std::size_t i = 0; i < motions.size() && i < out.moving_change.size(); ++i) {
            out.moving_change[i] = static_cast<float>(motions[i].largest);
        }
    }
    // The pass may yield fewer frames than the count suggested; with one or none there is no
    // neighbouring pair to segment.
    if (out.frames.size() <= 1) {
        return out;
    }
    if (progress != nullptr) {
        progress->stage_started(RunStage::segmenting);
    }

    const std::vector<SceneSegment> segments =
        VideoSceneParser(params_.segmentation, profile, measured, store).parse(out.frames);
    const DetectorSet detectors = make_detectors_(params_);
    // Every entry is checked before detection starts, so a null detector from the factory fails
    // with invalid_argument instead of being dereferenced during dispatch.
    for (const auto& detector : detectors) {
        if (!detector) {
            throw std::invalid_argument("detector set has an empty entry");
        }
    }
    if (progress != nullptr) {
        progress->stage_started(RunStage::detecting);
    }
    Dispatched dispatched = dispatch_segments(out.frames, measured, segments, detectors, store);
    out.scenes = segments;

    out.findings = postprocess_findings(std::move(dispatched.findings), params_.step);
    out.lost_segments = std::move(dispatched.lost);
    return out;
}

}  // namespace flash
