#pragma once

#include <cstdint>
#include <string>

#include "sources/frame_directory.hpp"
#include "sources/source_options.hpp"
#include "flash/frame_record.hpp"
#include "pass/pass_measurements.hpp"

namespace app {

// Decodes every frame of `video_file`, writes frame i to `frame_dir` as
// "glimscan_f_<i>.png" and labels it "video:frame=<i>"; timestamps follow from --fps when
// above 0, else the container's rate, else 30 frames per second. A video that does not open
// gives no frames; a frame that cannot be written raises an error.
flash::FrameList load_video_frames(const std::string& video_file, const SourceOptions& options,
                                   const FrameDirectory& frame_dir);

// The frames of a video together with their similarities, measured while decoding.
struct MeasuredVideo {
    flash::FrameList frames;           // as load_video_frames gives them, plus `similarity`
    flash::PassMeasurements measured;  // frame sizes and drop correlations
};

// What load_video_frames does followed by the similarity pass, on all cores at once:
// frames are decoded in order, their PNG files written and their pairs compared as
// independent tasks, with at most `window` frames in memory. Writes the same files and
// gives the same similarities as writing every frame first and then decoding the files:
// a frame's gray image is computed the way decoding its PNG would give it. Every file is
// complete when this returns. Links between the frames are left to the caller. With
// `measure_drops`, also measures the drop correlations segmentation may need.
MeasuredVideo load_measured_video_frames(const std::string& video_file, const SourceOptions& options,
                                         const FrameDirectory& frame_dir, int32_t window,
                                         bool measure_drops = true);

}  // namespace app
