#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/cxxopts_setup.hpp"
#include "sources/source_options.hpp"

namespace app {

// The options of `glimmerscan`: the default group, then the parameter options.
cxxopts::Options make_command_line_options();

// The full help text, groups in declaration order (cxxopts would sort them otherwise).
std::string command_line_help(const cxxopts::Options& options);

enum class HelpDecision {
    Run,
    HelpRequested,     // --help or -h: help, status 0
    RequiredMissing,   // --type, --input or --output absent: help, status 2
};

HelpDecision decide_help(const cxxopts::ParseResult& result);

// The values the run flow reads after the help decision.
struct RunRequest {
    std::string type;
    std::vector<std::string> inputs;  // one per --input, in command-line order
    std::string output;
    SourceOptions source;
    std::optional<std::string> config;
    std::optional<std::string> report;  // HTML report of the run
    std::optional<std::string> report_names;  // names the report shows instead of paths
    std::optional<std::string> trace;   // per-frame CSV trace
    bool progress = false;              // progress on the standard error stream
    std::optional<std::string> photosensitivity;  // the photosensitivity check's document
};

RunRequest read_run_request(const cxxopts::ParseResult& result);

}  // namespace app
