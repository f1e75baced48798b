/*
 * Turns the command line into job settings and runs one job with them. make_options declares the
 * options, settings_from reads and checks each value, and run_client then validates the input
 * paths before any libcurl state exists. Only once all of that succeeds is a CurlGlobal created
 * and JobClient run within its lifetime, so libcurl's cleanup happens on every return from that
 * second stage. Any exception while parsing or validating ends the run with 3; one from the job
 * stage ends it with 2.
 */
#include "client/client_app.hpp"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <cxxopts.hpp>

#include "client/curl_handles.hpp"
#include "client/input_validation.hpp"
#include "client/job_fields.hpp"
#include "client/job_client.hpp"
#include "client/timeouts.hpp"

namespace client {

namespace {

// The same numbers appear in JobClient's own codes: 2 for network trouble, and 3 there for an
// output that cannot be written.
constexpr int exit_help = 0;
constexpr int exit_network = 2;
constexpr int exit_usage = 3;

// Times are taken as strings so seconds_option can reject trailing text; photosensitivity and
// moving-flash have no value type and are read by count; every argument that is not an option goes
// into "paths".
cxxopts::Options make_options() {
    cxxopts::Options options("glimmerscan-client",
                             "Submit jobs to glimmerscan-web (video / image sequence / image folder)");
    options.positional_help("PATH [PATH...]");
    // clang-format off
    options.add_options()
        ("url", "Server base URL", cxxopts::value<std::string>()->default_value("http://127.0.0.1:8765"))
        ("mode", "video | sequence | folder", cxxopts::value<std::string>())
        ("poll", "Poll interval (seconds)", cxxopts::value<std::string>()->default_value("0.5"))
        ("timeout", "Max wait for job completion (seconds)", cxxopts::value<std::string>()->default_value("7200"))
        ("http-timeout", "Per-request timeout (seconds)", cxxopts::value<std::string>()->default_value("60"))
        ("upload-timeout", "POST /api/jobs timeout (seconds)", cxxopts::value<std::string>()->default_value("3600"))
        ("o,output", "Write final job JSON to file", cxxopts::value<std::string>())
        ("q,quiet", "Less output", cxxopts::value<bool>()->default_value("false"))
        ("skip-health", "Skip GET /api/health", cxxopts::value<bool>()->default_value("false"))
        ("config", "Step configuration for the job (JSON object file)", cxxopts::value<std::string>())
        ("name", "The job's name", cxxopts::value<std::string>())
        ("photosensitivity", "Also run the photosensitivity check")
        ("photosensitivity-rule", "The check's rule: wcag (default) or broadcast",
         cxxopts::value<std::string>())
        ("moving-flash", "Also look for flashes in moving content")
        ("frame-interval-ms", "Time between frames of a sequence or folder (ms), instead of their file names",
         cxxopts::value<std::string>())
        ("label", "Label KEY=VALUE (repeatable)", cxxopts::value<std::string>())
        ("junit", "Write a JUnit XML report of the job to file", cxxopts::value<std::string>())
        ("h,help", "Help")
        ("paths", "", cxxopts::value<std::vector<std::string>>());
    // clang-format on
    options.parse_positional({"paths"});
    return options;
}

// Seconds given on the command line. The whole text must be one finite number:
// "1h" or "5s" are rejected instead of being read as 1 or 5.
double seconds_option(const cxxopts::ParseResult& parsed, const char* name) {
    const std::string text = parsed[name].as<std::string>();
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);  // overflow gives infinity
    // The empty test is needed because strtod leaves end at begin for "", which already equals
    // begin + 0. Example: "5s" stops strtod at "s", one short of the end, so it is rejected;
    // "1e999" and "nan" parse but fail isfinite. Leading white space is skipped by strtod and
    // accepted; trailing white space is not.
    if (text.empty() || end != begin + text.size() || !std::isfinite(value)) {
        // A cxxopts exception is a std::exception, so run_client's first catch reports it as a
        // usage error.
        throw cxxopts::exceptions::incorrect_argument_type(text);
    }
    return value;
}

// Each check throws with the user's message, so the first bad value ends parsing. The poll
// interval and the overall time-out stay fractional, while the two per-request times become whole
// seconds.
JobSettings settings_from(const cxxopts::ParseResult& parsed) {
    JobSettings settings;
    settings.base_url = parsed["url"].as<std::string>();
    settings.poll_seconds = seconds_option(parsed, "poll");
    settings.timeout_seconds = seconds_option(parsed, "timeout");
    // Example: 0.2 becomes 1 and 60.5 becomes 61.
    settings.http_timeout_seconds = whole_timeout_seconds(seconds_option(parsed, "http-timeout"));
    settings.upload_timeout_seconds = whole_timeout_seconds(seconds_option(parsed, "upload-timeout"));
    settings.quiet = parsed["quiet"].as<bool>();
    settings.skip_health = parsed["skip-health"].as<bool>();
    if (parsed.count("output") != 0) {
        settings.output_path = parsed["output"].as<std::string>();
    }
    if (parsed.count("config") != 0) {
        // Read now, so a missing or oversized file is reported before anything is uploaded.
        settings.fields.config = read_config_file(parsed["config"].as<std::string>());
    }
    if (parsed.count("name") != 0) {
        settings.fields.name = parsed["name"].as<std::string>();
        check_job_name(*settings.fields.name);
    }
    settings.fields.photosensitivity = parsed.count("photosensitivity") != 0;
    if (parsed.count("photosensitivity-rule") != 0) {
        settings.fields.photosensitivity_rule = parsed["photosensitivity-rule"].as<std::string>();
        // Checked against the flag read just above, so these two steps must stay in this order.
        check_photosensitivity_rule(*settings.fields.photosensitivity_rule, settings.fields.photosensitivity);
    }
    settings.fields.moving_flash = parsed.count("moving-flash") != 0;
    if (parsed.count("frame-interval-ms") != 0) {
        settings.fields.frame_interval_ms = parsed["frame-interval-ms"].as<std::string>();
        // "mode" is present here only because run_client returns before calling this when --mode
        // is missing.
        check_frame_interval(*settings.fields.frame_interval_ms, parsed["mode"].as<std::string>());
    }
    // Read from every occurrence as typed: a vector option would split values at commas.
    for (const cxxopts::KeyValue& argument : parsed.arguments()) {
        if (argument.key() == "label") {
            // Example: "--label a=1,2" stays the single label "a=1,2".
            settings.fields.labels.push_back(argument.value());
        }
    }
    // Checked as one list so a key repeated across separate --label options is found.
    check_labels(settings.fields.labels);
    if (parsed.count("junit") != 0) {
        settings.junit_path = parsed["junit"].as<std::string>();
    }
    return settings;
}

}  // namespace

int run_client(int argc, char** argv) {
    // Everything up to validation is checked before libcurl is touched, so a bad
    // command line never causes a request.
    std::optional<JobSettings> settings;
    try {
        cxxopts::Options options = make_options();
        const cxxopts::ParseResult parsed = options.parse(argc, argv);
        const bool help = parsed.count("help") != 0;
        // Without --mode there is nothing to run: the help text is printed, and the exit is a
        // usage error unless --help was asked for.
        if (help || parsed.count("mode") == 0) {
            std::cout << options.help() << "\n";
            return help ? exit_help : exit_usage;
        }
        std::vector<std::string> paths;
        // With no paths the vector stays empty and each mode's validator reports its own count
        // error.
        if (parsed.count("paths") != 0) {
            paths = parsed["paths"].as<std::vector<std::string>>();
        }
        // Values are checked as part of parsing, before the paths are.
        settings = settings_from(parsed);
        const std::string mode = parsed["mode"].as<std::string>();
        settings->input = validate_input(mode, paths);
        // Runs after validate_input because the fallback name comes from the validated files.
        settings->input_name = input_name(mode, paths, settings->input);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return exit_usage;
    }

    try {
        // Created only after validation; its destructor runs on both returns below.
        const CurlGlobal curl;
        try {
            // settings is filled here: the first block returns on every path that did not assign
            // it.
            return JobClient(std::move(*settings), std::cout, std::cerr).run();
        } catch (const std::exception& e) {
            // Leaves this scope (cleaning up libcurl) before the process exits.
            std::cerr << e.what() << "\n";
            // Covers every std::exception from the job, JSON type errors as well as transfer
            // errors.
            return exit_network;
        }
    } catch (const std::exception& e) {
        // Reached only when CurlGlobal's constructor throws, since the inner block catches
        // everything from the job.
        std::cerr << e.what() << "\n";  // "curl_global_init failed"
        return exit_network;
    }
}

}  // namespace client
