/*
 * Drives a whole run from the arguments to the exit status. run parses, answers help and builds
 * the parameters from the config file and the options. It then opens the frame source, analyses,
 * writes the result document and finally the optional views. Every handled problem is thrown as a
 * RunFailure, whose text run_glimmerscan prints before returning 2. The document is written before
 * the views, and the views are written before run returns and the frame directory of a plain video
 * pass goes.
 */
#include "run/run_flow.hpp"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/changed_params.hpp"
#include "config/cli_overrides.hpp"
#include "run/command_line.hpp"
#include "config/config_error.hpp"
#include "config/config_file.hpp"
#include "sources/dir_source.hpp"
#include "sources/frame_directory.hpp"
#include "sources/image_pair_source.hpp"
#include "sources/list_source.hpp"
#include "output/result_document.hpp"
#include "output/progress_line.hpp"
#include "output/result_file.hpp"
#include "output/run_views.hpp"
#include "run/run_failure.hpp"
#include "run/signal_cleanup.hpp"
#include "sources/input_error.hpp"
#include "sources/video_feed.hpp"
#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "flash/photosensitivity.hpp"
#include "run/quiet_libraries.hpp"

namespace app {

namespace {

// The run's parameters; `from_file` receives them as they stood before the options.
flash::FlashParams build_params(const RunRequest& request, const cxxopts::ParseResult& parsed,
                                flash::FlashParams& from_file) {
    // Parameters start from defaults, then take the config file, then the command-line options, so
    // an option overrides the file.
    flash::FlashParams params;
    if (request.config) {
        try {
            load_config_file(params, *request.config);
        } catch (const ConfigError& e) {
            throw RunFailure(std::string("Config error: ") + e.what());
        }
    }
    // Copied between the two steps so changed_params can compare the file's values with the final
    // ones.
    from_file = params;
    apply_cli_overrides(params, parsed);
    return params;
}

// The feed of the chosen frame source, telling `colour` (when given) every frame's colour
// picture. A video run of the plain sequential design (`plain_pass`) writes its frames
// into a private frame directory, which `frame_dir` receives and which outlives the
// analysis; any other run writes no file.
std::unique_ptr<flash::FrameFeed> open_frames(const RunRequest& request, bool plain_pass,
                                              std::optional<FrameDirectory>& frame_dir,
                                              flash::ColourObserver* colour, std::optional<VideoTiming>& timing) {
    const std::vector<std::string>& in = request.inputs;
    if (request.type == "dir") {
        // Each type checks only that it has enough inputs. Extra inputs are ignored, and image
        // uses only the first two.
        if (in.empty()) throw std::runtime_error("dir needs --input <directory>");
        return std::make_unique<flash::FileFeed>(load_dir_frames(in[0], request.source), colour);
    }
    if (request.type == "video") {
        if (in.empty()) throw std::runtime_error("video needs --input <file>");
        if (plain_pass) {
            // Only a video run with the plain pass gets a frame directory, created with signal
            // cleanup armed. frame_dir must hold a value before &*frame_dir on the next line.
            create_frame_directory_with_signal_cleanup(frame_dir);
        }
        auto video = std::make_unique<VideoFeed>(in[0], request.source, plain_pass ? &*frame_dir : nullptr, colour);
        // Only the video branch fills `timing`. For the file-based types it stays empty, so the
        // timing warnings and the variable-rate facts in run apply to video only.
        timing = video->timing();
        return video;
    }
    if (request.type == "image") {
        if (in.size() < 2) throw std::runtime_error("image needs two --input paths (prev, next)");
        return std::make_unique<flash::FileFeed>(load_image_pair_frames(in[0], in[1]), colour);
    }
    if (request.type == "list") {
        if (in.empty()) throw std::runtime_error("list needs --input <paths.txt>");
        return std::make_unique<flash::FileFeed>(load_list_frames(in[0], request.source), colour);
    }
    // Like the missing-input messages above, this becomes an input error in run.
    throw std::runtime_error("unknown --type");
}

flash::Analysis analyse(const flash::FlashParams& params, flash::FrameFeed& feed, ProgressLine* progress) {
    try {
        // InputError is caught first so it is reported as an input error; any other exception,
        // standard or not, becomes an analysis error.
        return flash::ImageFlashAnalyzer(params).run(feed, progress);
    } catch (const InputError& e) {
        throw RunFailure(std::string("Input error: ") + e.what());
    } catch (const std::exception& e) {
        throw RunFailure(std::string("Analysis error: ") + e.what());
    } catch (...) {
        throw RunFailure("Analysis error: unknown exception");
    }
}

// The photosensitivity check of the run when asked for; its field must have a size.
std::unique_ptr<flash::PhotosensitivityMeter> photosensitivity_meter(const RunRequest& request,
                                                                     const flash::FlashParams& params) {
    if (!request.photosensitivity) {
        return nullptr;
    }
    const flash::PhotosensitivityParams& p = params.photosensitivity;
    // Both field shares must be positive; writing the test as !(share > 0.0) also rejects NaN.
    for (const auto& [key, share] : {std::pair{"photosensitivity_field_width", p.photosensitivity_field_width},
                                     std::pair{"photosensitivity_field_height", p.photosensitivity_field_height}}) {
        if (!(share > 0.0)) {
            throw RunFailure(std::string("Config error: ") + key + " must be above 0");
        }
    }
    // A rule other than these two stops the run here, before any frame is opened.
    if (p.photosensitivity_rule != "wcag" && p.photosensitivity_rule != "broadcast") {
        throw RunFailure("Config error: photosensitivity_rule must be \"wcag\" or \"broadcast\"");
    }
    // The white is read only by the broadcast rule.
    if (p.photosensitivity_rule == "broadcast" && !(p.photosensitivity_display_white > 0.0)) {
        throw RunFailure("Config error: photosensitivity_display_white must be above 0");
    }
    return std::make_unique<flash::PhotosensitivityMeter>(p);
}

// Frame times that do not advance are settled by rules the user should know were used.
void warn_unordered_times(const std::string& video, const VideoTiming& timing) {
    std::vector<std::string> parts;
    if (timing.repeated > 0) {
        // For example, repeated 2 and went_back 1 print "2 frames have the time of the frame
        // before ...; the times go back 1 time ..." on one warning line.
        parts.push_back(std::to_string(timing.repeated) + (timing.repeated == 1 ? " frame has" : " frames have") +
                        " the time of the frame before (the later one is shown in its place)");
    }
    if (timing.went_back > 0) {
        parts.push_back("the times go back " + std::to_string(timing.went_back) +
                        (timing.went_back == 1 ? " time" : " times") +
                        " (the frames from there on are moved to follow on, one interval later)");
    }
    if (!parts.empty()) {
        std::cerr << "Warning: frame times of " << video << ": " << parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            std::cerr << "; " << parts[i];
        }
        std::cerr << '\n';
    }
}

// A scene whose detector failed loses its findings; the run still succeeds, but says so.
void warn_lost_segments(const std::vector<flash::LostSegment>& lost) {
    for (const flash::LostSegment& l : lost) {
        // The last frame printed is end - 1: a segment with start 10 and end 20 prints as frames
        // 10-19.
        std::cerr << "Warning: " << flash::scene_name(l.segment.scene_type) << " scene, frames " << l.segment.start
                  << "-" << l.segment.end - 1 << ", lost its findings: " << l.error << '\n';
    }
}

int run(int argc, char** argv) {
    cxxopts::Options options = make_command_line_options();
    cxxopts::ParseResult parsed;
    try {
        parsed = options.parse(argc, argv);
    } catch (const cxxopts::exceptions::exception& e) {
        // A parse error, such as a value of the wrong type, ends the run with status 2.
        throw RunFailure(e.what());
    }

    const HelpDecision help = decide_help(parsed);
    if (help != HelpDecision::Run) {
        std::cout << command_line_help(options) << '\n';
        // Help goes to standard output in both cases; only the status differs.
        return help == HelpDecision::HelpRequested ? 0 : 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const RunRequest request = read_run_request(parsed);
    flash::FlashParams from_file;
    flash::FlashParams params = build_params(request, parsed, from_file);
    RunFacts facts;
    if (request.report) {
        // Changed parameters are computed only when a report will show them.
        facts.changed_params = changed_params(from_file, params);
    }

    // The meter is validated before the frames are opened, so a bad check configuration fails
    // before any frame directory exists.
    const std::unique_ptr<flash::PhotosensitivityMeter> meter = photosensitivity_meter(request, params);
    std::optional<FrameDirectory> frame_dir;  // removed on every way out of this function
    const SignalCleanupScope signal_cleanup;  // disarmed before the directory goes
    std::unique_ptr<flash::FrameFeed> feed;
    std::optional<VideoTiming> timing;
    try {
        // Fewer than 2 ring slots selects the plain sequential pass, the only one that writes
        // frame files. The meter, or null when no check was asked for, watches each frame's colour
        // picture.
        feed = open_frames(request, params.pass.io_ring_slots < 2, frame_dir, meter.get(), timing);
    } catch (const std::exception& e) {
        throw RunFailure(std::string("Input error: ") + e.what());
    }
    if (timing) {
        warn_unordered_times(request.inputs[0], *timing);
        if (timing->grid) {
            facts.variable_rate = report::VariableRate{timing->grid->frames, timing->rate};
        }
    }
    // A negative count is not checked here; the check after the analysis covers that case.
    if (feed->count() >= 0 && feed->count() < 2) {
        throw RunFailure("Need at least 2 frames.");
    }
    if (params.step.video_start_timestamp == 0) {
        // A start timestamp of 0 is treated as unset and replaced by the first frame's time, so a
        // configured 0 also takes the first frame's time.
        params.step.video_start_timestamp = feed->timestamp_of(0);
    }

    // Goes before an error is printed, ending its line first.
    std::optional<ProgressLine> progress;
    if (request.progress) {
        // The progress line is created only after the frames are open, so earlier errors print
        // without it.
        progress.emplace(std::cerr);
    }
    ProgressLine* const shown = progress ? &*progress : nullptr;
    const flash::Analysis analysis = analyse(params, *feed, shown);
    // A video tells its number of frames only once it has been decoded.
    if (analysis.frames.size() < 2) {
        throw RunFailure("Need at least 2 frames.");
    }
    warn_lost_segments(analysis.lost_segments);
    // The document holds only the findings and the input type; the views and the verdict never
    // change it.
    const std::string text = result_document_text(build_result_document(request.type, analysis.findings));
    write_result_file(request.output, text);
    // The views come after the document, while a video's frame files still exist.
    facts.time_origin_ms = params.step.video_start_timestamp;
    facts.wall_time_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::optional<flash::PhotosensitivityVerdict> verdict;
    if (meter) {
        // The verdict is taken only after the result document has been written.
        verdict = meter->finish(analysis.frames);
    }
    write_run_views(request, analysis, verdict ? &*verdict : nullptr, facts, *feed, shown);
    return 0;
}

}  // namespace

int run_glimmerscan(int argc, char** argv) {
    // Called before parsing, so OpenCV is quieted before anything can use it.
    quiet_libraries();
    try {
        // A RunFailure prints its message as it stands, and other exceptions get an "Error: "
        // prefix. Every exception ends with status 2.
        return run(argc, argv);
    } catch (const RunFailure& e) {
        std::cerr << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Error: unknown exception\n";
    }
    return 2;
}

}  // namespace app
