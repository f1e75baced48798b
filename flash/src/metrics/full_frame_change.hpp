#pragma once

#include <vector>

#include "flash/flash_params.hpp"
#include "metrics/frame_summary.hpp"

namespace flash {

// Per frame, the share of the screen (0 … 1) that departs strongly from the previous
// frame: what a timeline shows of full-frame flashes whether or not their detector runs. 0 for
// the first frame and wherever a frame is absent or of another size.
std::vector<float> full_frame_change_series(const std::vector<FrameSummary>& summaries,
                                            const FullFrameParams& params);

}  // namespace flash
