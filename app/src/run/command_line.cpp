/*
 * Declares the analyzer's command-line options with cxxopts, prints help in a fixed group order
 * and decides whether a parsed line may run. It also copies the parsed values into a RunRequest.
 * The options object built by make_command_line_options is used to parse and then handed to
 * command_line_help. read_run_request reads type, input and output without checking for them, so
 * it belongs after decide_help has returned Run.
 */
#include "run/command_line.hpp"

#include <cstdint>

#include "config/cli_overrides.hpp"
#include "config/param_table.hpp"

namespace app {

namespace {
constexpr const char* kViewsGroup = "Report (optional)";
}  // namespace

cxxopts::Options make_command_line_options() {
    cxxopts::Options options("glimmerscan",
                             "Screen flash detection in screen recordings (ImageFlashAnalyzer)");
    // With this set, an unknown option does not make parse throw.
    options.allow_unrecognised_options();
    options.add_options()
        ("type", "Input type: dir | video | image | list", cxxopts::value<std::string>())
        ("input", "Input path(s); repeat for image pair or list + path",
         cxxopts::value<std::vector<std::string>>())
        ("output", "Output JSON path", cxxopts::value<std::string>())
        ("fps", "Video FPS override", cxxopts::value<double>()->default_value("0"))
        ("frame-interval-ms", "Synthetic timestamp step for dir/list when stem has no time",
         cxxopts::value<int64_t>()->default_value("0"))
        ("config", "Optional JSON config (FlashParams + tuning keys)",
         cxxopts::value<std::string>())
        ("h,help", "Help");
    // The check's own option comes first in its group, before the field's size.
    options.add_options(help_group_name(ParamGroup::Photosensitivity))
        ("photosensitivity",
         "Write the photosensitivity check (general and red flashes, more than three in one second fail; "
         "or by --photosensitivity-rule broadcast) as JSON",
         cxxopts::value<std::string>());
    declare_param_options(options);
    // Views of the run besides the result document; none of them changes the document.
    options.add_options(kViewsGroup)
        ("report", "Write a self-contained HTML report of the run (timeline, findings, frames)",
         cxxopts::value<std::string>())
        ("report-names", "JSON object of names the report shows instead of paths: \"title\", "
         "\"inputs\" (array), \"frames\" (frame label -> name)", cxxopts::value<std::string>())
        ("trace", "Write the per-frame trace (similarity, scene, flash types) as CSV",
         cxxopts::value<std::string>())
        ("progress", "Show the run's progress on the standard error stream");
    return options;
}

std::string command_line_help(const cxxopts::Options& options) {
    // The empty name is the default group holding type, input, output, fps and the rest. The
    // report group is listed before the photosensitivity group here, whatever order they were
    // declared in.
    return options.help({"", help_group_name(ParamGroup::Threshold), help_group_name(ParamGroup::FullFrame),
                         help_group_name(ParamGroup::MovingFlash),
                         help_group_name(ParamGroup::IO), help_group_name(ParamGroup::Compatibility), kViewsGroup,
                         help_group_name(ParamGroup::Photosensitivity)});
}

HelpDecision decide_help(const cxxopts::ParseResult& result) {
    if (result.count("help") > 0) {
        return HelpDecision::HelpRequested;
    }
    // Help is tested first, so --help wins even when required options are missing. Missing any one
    // of the three required options gives help with status 2.
    if (result.count("type") == 0 || result.count("input") == 0 || result.count("output") == 0) {
        return HelpDecision::RequiredMissing;
    }
    return HelpDecision::Run;
}

RunRequest read_run_request(const cxxopts::ParseResult& result) {
    RunRequest request;
    // as<> is called on these three only after decide_help has confirmed they were given.
    request.type = result["type"].as<std::string>();
    request.inputs = result["input"].as<std::vector<std::string>>();
    request.output = result["output"].as<std::string>();
    // fps and frame-interval-ms default to 0, so they are read without a count check. The optional
    // values below are read only when counted, leaving their optionals empty otherwise.
    request.source.fps = result["fps"].as<double>();
    request.source.frame_interval_ms = result["frame-interval-ms"].as<int64_t>();
    if (result.count("config") > 0) {
        request.config = result["config"].as<std::string>();
    }
    if (result.count("report") > 0) {
        request.report = result["report"].as<std::string>();
    }
    if (result.count("report-names") > 0) {
        request.report_names = result["report-names"].as<std::string>();
    }
    if (result.count("trace") > 0) {
        request.trace = result["trace"].as<std::string>();
    }
    // --progress takes no value, so only its presence is recorded.
    request.progress = result.count("progress") > 0;
    if (result.count("photosensitivity") > 0) {
        request.photosensitivity = result["photosensitivity"].as<std::string>();
    }
    return request;
}

}  // namespace app
