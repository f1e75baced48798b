#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "flash/photosensitivity.hpp"
#include "output/progress_line.hpp"
#include "report/run_record.hpp"
#include "run/command_line.hpp"

namespace app {

// What the report shows of the run besides the analysis itself.
struct RunFacts {
    std::vector<report::ChangedParam> changed_params;
    int64_t time_origin_ms = 0;  // the run's video_start_timestamp
    double wall_time_s = 0.0;
    std::optional<report::VariableRate> variable_rate;  // a video of variable rate
};

// Writes the photosensitivity check's document, the trace and the report that the request
// asks for, pictures read where the analysis read them (`feed`'s images; for a video of
// the plain design, before its frame directory is removed). `photosensitivity` is the
// check's verdict when the run was checked; the trace and the report then show it too. A
// file that cannot be written: RunFailure "Cannot write " + path. Each view written is
// announced on `progress` when given.
void write_run_views(const RunRequest& request, const flash::Analysis& analysis,
                     const flash::PhotosensitivityVerdict* photosensitivity, const RunFacts& facts,
                     const flash::FrameFeed& feed, ProgressLine* progress = nullptr);

}  // namespace app
