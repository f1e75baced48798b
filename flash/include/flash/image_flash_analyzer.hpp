#pragma once

#include <utility>
#include <vector>

#include "flash/detector_factory.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_feed.hpp"
#include "flash/frame_record.hpp"
#include "flash/lost_segment.hpp"
#include "flash/run_progress.hpp"

namespace flash {

// What one run found out.
struct Analysis {
    FrameList frames;  // as fed, with similarity and links
    std::vector<SceneSegment> scenes;  // as segmentation cut the frames
    std::vector<FlashFinding> findings;  // sorted, merged, times relative to the recording's start
    std::vector<LostSegment> lost_segments;
    // Per frame, in frame order: the share of the screen (0 … 1) that departs strongly from
    // the previous frame ("full_frame_change"), measured whether or not the full-frame
    // detector runs; 0 for the first frame and around unreadable frames.
    std::vector<float> full_frame_change;
    // Per frame, only when the moving-flash detector is on (empty otherwise): the largest
    // change of a cell that the content's motion does not explain, in gray levels
    // ("moving_change"); 0 for the first frame and where nothing could be measured.
    std::vector<float> moving_change;
};

// The analysis pipeline: similarity pass, scene segmentation, detectors, post-processing.
class ImageFlashAnalyzer {
public:
    explicit ImageFlashAnalyzer(FlashParams params);

    // Runs with the detectors that `factory` builds afresh for every run.
    ImageFlashAnalyzer(FlashParams params, DetectorFactory factory)
        : params_(std::move(params)), make_detectors_(std::move(factory)) {}

    // Pulls every frame from `feed` through the similarity pass and analyses them. With
    // io_ring_slots below 2 the plain sequential pass runs on the calling thread after all
    // frames have been fed; otherwise frames are fed, compared and measured on all cores
    // with at most io_ring_slots frames in memory. Fewer than two frames: nothing is
    // analysed. Errors of the feed and of the pass leave as exceptions. `progress`, when
    // given, hears how the pass advances and when each later stage starts.
    Analysis run(FrameFeed& feed, RunProgress* progress = nullptr) const;

private:
    FlashParams params_;
    DetectorFactory make_detectors_;
};

}  // namespace flash
