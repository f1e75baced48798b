/*
 * Turns per-frame summaries into a series of screen shares: entry i is departed_share of frames i
 * − 1 and i at the configured departure, and entry 0 stays 0.
 */
#include "metrics/full_frame_change.hpp"

#include <cstddef>

namespace flash {

std::vector<float> full_frame_change_series(const std::vector<FrameSummary>& summaries,
                                            const FullFrameParams& params) {
    std::vector<float> change(summaries.size(), 0.0f);
    for (std::size_t i = 1; i < summaries.size(); ++i) {
        change[i] = static_cast<float>(departed_share(summaries[i - 1], summaries[i], params.full_flash_departure));
    }
    return change;
}

}  // namespace flash
