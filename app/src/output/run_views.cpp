/*
 * Writes the optional views of a run: the photosensitivity JSON, the per-frame CSV trace and the
 * HTML report. trace_of first flattens the analysis and the check's verdict into one
 * report::RunTrace, and each requested writer reads that trace. The report also gets a summary of
 * the run and a callback that fetches colour frames from the feed on demand. Report names change
 * the trace only after the other two views are written, so only the report shows them.
 */
#include "output/run_views.hpp"

#include <exception>
#include <memory>


#include "output/photosensitivity_record.hpp"
#include "output/report_names.hpp"
#include "report/photosensitivity_json.hpp"
#include "report/report_html.hpp"
#include "report/trace_csv.hpp"
#include "report/write_error.hpp"
#include "run/run_failure.hpp"

namespace app {

namespace {

// Copies the analysis into the report's own types, with names in place of enum values. A series is
// added only for a measure this run produced, so the number of series varies from run to run.
report::RunTrace trace_of(const flash::Analysis& analysis, const flash::PhotosensitivityVerdict* photosensitivity) {
    report::RunTrace trace;
    trace.frames.reserve(analysis.frames.size());
    for (const flash::FrameRecord& f : analysis.frames) {
        trace.frames.push_back({f.index, f.timestamp_ms, flash::reported_name(f), f.similarity});
    }
    // The full-frame detector's per-frame measure is drawn and written whether or not the
    // detector is on, so such a flash can be seen with the defaults too.
    if (!analysis.full_frame_change.empty()) {
        trace.series.push_back({"full_frame_change", std::vector<double>(analysis.full_frame_change.begin(),
                                                                         analysis.full_frame_change.end())});
    }
    // The moving-flash detector's measure only when it ran: without it the trace stays as it
    // always was.
    if (!analysis.moving_change.empty()) {
        trace.series.push_back(
            {"moving_change", std::vector<double>(analysis.moving_change.begin(), analysis.moving_change.end())});
    }
    // The check's measures only when the run was checked: it costs nothing otherwise.
    if (photosensitivity != nullptr) {
        trace.series.push_back({"luminance_change", photosensitivity->luminance_change});
        trace.series.push_back({"red_measure", photosensitivity->red_measure});
        // The record is set only here, so without a verdict the check's document is skipped at
        // write time even when it was requested.
        trace.photosensitivity = photosensitivity_record(*photosensitivity);
    }
    for (const flash::SceneSegment& s : analysis.scenes) {
        trace.scenes.push_back({s.start, s.end, flash::scene_name(s.scene_type)});
    }
    for (const flash::FlashFinding& f : analysis.findings) {
        report::Finding out;
        out.flash_type = flash::flash_type_name(f.flash_type);
        out.scene = flash::scene_name(f.scene);
        out.start_frame = f.start_frame;
        out.end_frame = f.end_frame;
        out.start_time_ms = f.start_time_ms;
        out.end_time_ms = f.end_time_ms;
        out.video_start_time_ms = f.video_start_time_ms;
        out.video_end_time_ms = f.video_end_time_ms;
        out.during_time_ms = f.during_time_ms;
        out.path_start = f.path_start;
        out.path_end = f.path_end;
        // Only findings that carry a changed area get an outline; the others leave it unset.
        if (f.changed_area) {
            const flash::PixelRect& a = *f.changed_area;
            out.outline = report::Outline{a.x, a.y, a.width, a.height};
        }
        trace.findings.push_back(std::move(out));
    }
    return trace;
}

// The colour picture of frame `index` as the analysis saw it; none when it cannot be had.
cv::Mat color_frame(const flash::FrameList& frames, flash::FrameImages& images, int32_t index) {
    // A negative or past-the-end index gives an empty Mat, and so does any exception while
    // decoding. A frame that cannot be read therefore never ends the run.
    if (index < 0 || static_cast<std::size_t>(index) >= frames.size()) {
        return {};
    }
    try {
        return images.color(frames[static_cast<std::size_t>(index)]);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void write_run_views(const RunRequest& request, const flash::Analysis& analysis,
                     const flash::PhotosensitivityVerdict* photosensitivity, const RunFacts& facts,
                     const flash::FrameFeed& feed, ProgressLine* progress) {
    // With no view requested, the function returns before building the trace or opening any
    // images.
    if (!request.report && !request.trace && !request.photosensitivity) {
        return;
    }
    report::RunTrace trace = trace_of(analysis, photosensitivity);
    // Read before anything is written, so that a bad file leaves no trace file behind.
    std::optional<ReportNames> names;
    if (request.report && request.report_names) {
        try {
            names = read_report_names(*request.report_names);
        } catch (const std::runtime_error& e) {
            // A names file that cannot be read or parsed ends the run as an input error, before
            // any view is written.
            throw RunFailure(std::string("Input error: ") + e.what());
        }
    }
    try {
        if (request.photosensitivity && trace.photosensitivity) {
            if (progress != nullptr) {
                progress->stage("writing the photosensitivity check");
            }
            report::write_photosensitivity_json(*request.photosensitivity, *trace.photosensitivity);
        }
        if (request.trace) {
            if (progress != nullptr) {
                progress->stage("writing the trace");
            }
            report::write_trace_csv(*request.trace, trace);
        }
        if (request.report) {
            if (progress != nullptr) {
                progress->stage("writing the report");
            }
            report::RunSummary summary;
            summary.inputs = request.inputs;
            summary.input_type = request.type;
            summary.changed_params = facts.changed_params;
            summary.wall_time_s = facts.wall_time_s;
            summary.time_origin_ms = facts.time_origin_ms;
            summary.variable_rate = facts.variable_rate;
            // The trace is renamed in place here, after the check's document and the CSV were
            // already written from the unrenamed trace.
            if (names) {
                apply_report_names(*names, summary, trace);
            }
            // Images are opened only for the report. `images` must outlive write_report_html
            // because the callback captures it by reference.
            const std::unique_ptr<flash::FrameImages> images = feed.open_images();
            // The frame size: that of the first frame that decodes.
            for (std::size_t i = 0; i < analysis.frames.size() && summary.frame_width == 0; ++i) {
                const cv::Mat first = color_frame(analysis.frames, *images, static_cast<int32_t>(i));
                summary.frame_width = first.cols;
                summary.frame_height = first.rows;
            }
            const flash::FrameList& frames = analysis.frames;
            report::write_report_html(*request.report, summary, trace,
                                      [&frames, &images](int32_t index) {
                                          return color_frame(frames, *images, index);
                                      });
        }
    } catch (const report::WriteError& e) {
        // Only write errors are converted here; other exceptions reach the caller unchanged.
        throw RunFailure(e.what());
    }
}

}  // namespace app
