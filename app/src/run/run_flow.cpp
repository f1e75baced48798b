#include "run/run_flow.hpp"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/cli_overrides.hpp"
#include "run/command_line.hpp"
#include "config/config_error.hpp"
#include "config/config_file.hpp"
#include "sources/dir_source.hpp"
#include "sources/frame_directory.hpp"
#include "sources/image_pair_source.hpp"
#include "sources/list_source.hpp"
#include "output/result_document.hpp"
#include "output/result_file.hpp"
#include "run/run_failure.hpp"
#include "run/signal_cleanup.hpp"
#include "sources/video_source.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "scenes/video_scene_parser.hpp"

namespace app {

namespace {

flash::FlashParams build_params(const RunRequest& request, const cxxopts::ParseResult& parsed) {
    flash::FlashParams params;
    if (request.config) {
        try {
            load_config_file(params, *request.config);
        } catch (const ConfigError& e) {
            throw RunFailure(std::string("Config error: ") + e.what());
        }
    }
    apply_cli_overrides(params, parsed);
    return params;
}

// `frame_dir` receives the private frame directory of a video run; it outlives the analysis.
// `measured` is set when the source measured the similarities itself (a video decoded,
// written and compared on all cores at once).
flash::FrameList load_frames(const RunRequest& request, const flash::FlashParams& params,
                             std::optional<FrameDirectory>& frame_dir,
                             std::optional<flash::PassMeasurements>& measured) {
    const std::vector<std::string>& in = request.inputs;
    if (request.type == "dir") {
        if (in.empty()) throw std::runtime_error("dir needs --input <directory>");
        return load_dir_frames(in[0], request.source);
    }
    if (request.type == "video") {
        if (in.empty()) throw std::runtime_error("video needs --input <file>");
        create_frame_directory_with_signal_cleanup(frame_dir);
        if (params.io_ring_slots >= 2) {
            MeasuredVideo video =
                load_measured_video_frames(in[0], request.source, *frame_dir, params.io_ring_slots,
                                           flash::VideoSceneParser(params).checks_drops());
            measured = std::move(video.measured);
            return std::move(video.frames);
        }
        return load_video_frames(in[0], request.source, *frame_dir);
    }
    if (request.type == "image") {
        if (in.size() < 2) throw std::runtime_error("image needs two --input paths (prev, next)");
        return load_image_pair_frames(in[0], in[1]);
    }
    if (request.type == "list") {
        if (in.empty()) throw std::runtime_error("list needs --input <paths.txt>");
        return load_list_frames(in[0], request.source);
    }
    throw std::runtime_error("unknown --type");
}

std::vector<flash::FlashFinding> analyse(const flash::FlashParams& params, flash::FrameList& frames,
                                         const std::optional<flash::PassMeasurements>& measured) {
    try {
        const flash::ImageFlashAnalyzer analyzer(params);
        return measured ? analyzer.run_measured(frames, *measured) : analyzer.run(frames);
    } catch (const std::exception& e) {
        throw RunFailure(std::string("Analysis error: ") + e.what());
    } catch (...) {
        throw RunFailure("Analysis error: unknown exception");
    }
}

int run(int argc, char** argv) {
    cxxopts::Options options = make_command_line_options();
    cxxopts::ParseResult parsed;
    try {
        parsed = options.parse(argc, argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw RunFailure(e.what());
    }

    const HelpDecision help = decide_help(parsed);
    if (help != HelpDecision::Run) {
        std::cout << command_line_help(options) << '\n';
        return help == HelpDecision::HelpRequested ? 0 : 2;
    }

    const RunRequest request = read_run_request(parsed);
    flash::FlashParams params = build_params(request, parsed);

    std::optional<FrameDirectory> frame_dir;  // removed on every way out of this function
    const SignalCleanupScope signal_cleanup;  // disarmed before the directory goes
    flash::FrameList frames;
    std::optional<flash::PassMeasurements> measured;
    try {
        frames = load_frames(request, params, frame_dir, measured);
    } catch (const std::exception& e) {
        throw RunFailure(std::string("Input error: ") + e.what());
    }
    if (frames.size() < 2) {
        throw RunFailure("Need at least 2 frames.");
    }
    if (params.video_start_timestamp == 0) {
        params.video_start_timestamp = frames.front().timestamp_ms;
    }

    const std::vector<flash::FlashFinding> findings = analyse(params, frames, measured);
    const std::string text = result_document_text(build_result_document(request.type, findings));
    write_result_file(request.output, text);
    return 0;
}

}  // namespace

int run_glimmerscan(int argc, char** argv) {
    try {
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
