/*
 * Turns the command line into ServiceOptions. make_options declares the options, the numeric ones
 * as strings with default text, and parse_command_line reads each one, range-checks it through
 * whole_number and its two wrappers, and fills a CommandLine. When help is asked for, only the
 * help text is returned and no option value is checked. Every bad value ends in
 * std::invalid_argument whose message names the option, so the caller can print it and exit.
 * parse_listen_address splits the --listen value into host and port and is visible outside this
 * file.
 */
#include "web/service_options.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <cxxopts.hpp>

namespace web {

namespace {

// Accepts the text only when all of it parses as an Int within [min, max]. std::from_chars takes
// no leading '+' or whitespace, and no '-' for an unsigned Int, so " 5", "+5" and "-1" fail. A
// trailing character leaves ptr short of the end, so "5s" fails, and a value too large for Int
// sets ec. Example: whole_number<int>("workers", "70", 1, 64) parses 70, fails value > max and
// throws "--workers: expected a whole number from 1 to 64, got '70'".
template <typename Int>
Int whole_number(const std::string& option, const std::string& text, Int min, Int max) {
    Int value{};
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
        value > max) {
        throw std::invalid_argument("--" + option + ": expected a whole number from " +
                                    std::to_string(min) + " to " + std::to_string(max) + ", got '" +
                                    text + "'");
    }
    return value;
}

// Reads the option as text and checks it as an int in [min, max]. It is only called for options
// that have a default_value, so a value is always present.
int int_option(const cxxopts::ParseResult& parsed, const std::string& name, int min, int max) {
    return whole_number<int>(name, parsed[name].as<std::string>(), min, max);
}

// Same for unsigned 64-bit sizes, with the type's maximum as the upper bound; "0" passes only
// where min is 0.
uint64_t size_option(const cxxopts::ParseResult& parsed, const std::string& name, uint64_t min) {
    return whole_number<uint64_t>(name, parsed[name].as<std::string>(), min,
                                  std::numeric_limits<uint64_t>::max());
}

// Numeric options take std::string so that whole_number does the checking and writes the message.
// database, config and analyzer have no default, so they are read only after count() shows they
// were given.
cxxopts::Options make_options() {
    cxxopts::Options options(
        "glimmerscan-web",
        "Job service for glimmerscan: accepts recordings over HTTP, analyses them with the "
        "glimmerscan program and serves the results and a web page. Listens on the loopback "
        "address unless told otherwise; put it behind a reverse proxy that adds authentication "
        "before exposing it.");
    // clang-format off
    options.add_options()
        ("role", "What this process does: all (take submissions and run analyses), api (take "
         "submissions and answer requests only) or worker (run analyses only); api and worker "
         "need --database", cxxopts::value<std::string>()->default_value("all"))
        ("database", "PostgreSQL connection URL postgresql://[user@]host[:port]/dbname[?...] shared "
         "by every api and worker process; parts left out come from the PG* environment variables "
         "(PGPASSWORD, PGPASSFILE, ...), so postgresql:// alone takes them all. Give the password "
         "through those, not in the URL. Default: the SQLite database in --data-dir",
         cxxopts::value<std::string>())
        ("lease-seconds", "How long a worker's claim on a running job lasts unless renewed; a job "
         "whose worker died runs again elsewhere after it (2-3600)",
         cxxopts::value<std::string>()->default_value("30"))
        ("listen", "Address to listen on, HOST:PORT or [IPV6]:PORT; port 0 picks a free one",
         cxxopts::value<std::string>()->default_value("127.0.0.1:8765"))
        ("data-dir", "Directory for the SQLite job database, uploads and reports; with --database only "
         "for uploads being received and analyses running (created if missing)",
         cxxopts::value<std::string>()->default_value("glimmerscan-web-data"))
        ("workers", "Analyses run at the same time (1-64)",
         cxxopts::value<std::string>()->default_value("2"))
        ("max-upload-bytes", "Largest submission (whole request body) in bytes; larger ones get 413",
         cxxopts::value<std::string>()->default_value("1073741824"))
        ("max-files", "Most files in one submission",
         cxxopts::value<std::string>()->default_value("10000"))
        ("max-queued", "Most jobs waiting; further submissions get 503",
         cxxopts::value<std::string>()->default_value("1000"))
        ("job-timeout", "Wall-clock limit of one analysis in seconds; the analyzer is killed after it",
         cxxopts::value<std::string>()->default_value("1800"))
        ("memory-limit-mb", "Address-space limit of one analysis in MiB (0: no limit)",
         cxxopts::value<std::string>()->default_value("4096"))
        ("max-attempts", "Runs of a job interrupted by a stop of the service or a lost worker before "
         "it is failed",
         cxxopts::value<std::string>()->default_value("3"))
        ("keep-days", "Remove finished jobs and their files after this many days (0: keep all)",
         cxxopts::value<std::string>()->default_value("30"))
        ("shutdown-grace", "Seconds running analyses may finish after SIGTERM before they are "
         "stopped and queued again", cxxopts::value<std::string>()->default_value("20"))
        ("http-threads", "Threads serving HTTP requests (uploads hold one each)",
         cxxopts::value<std::string>()->default_value("16"))
        ("config", "Step configuration (JSON) for jobs submitted without one",
         cxxopts::value<std::string>())
        ("analyzer", "The glimmerscan program (default: next to this program, else on PATH)",
         cxxopts::value<std::string>())
        ("h,help", "Print this help");
    // clang-format on
    return options;
}

}  // namespace

void parse_listen_address(const std::string& text, std::string& host, int& port) {
    std::string host_part;
    std::string port_part;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // close + 1 >= size catches "[::1]" with nothing after the bracket, and the ':' test
        // refuses "[::1]x80".
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            throw std::invalid_argument("--listen: expected [IPV6]:PORT, got '" + text + "'");
        }
        host_part = text.substr(1, close - 1);
        port_part = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            throw std::invalid_argument("--listen: expected HOST:PORT, got '" + text + "'");
        }
        host_part = text.substr(0, colon);
        port_part = text.substr(colon + 1);
        if (host_part.find(':') != std::string::npos) {
            throw std::invalid_argument("--listen: write an IPv6 address as [ADDRESS]:PORT");
        }
    }
    // Port 0 is allowed; the option help says it picks a free port.
    port = whole_number<int>("listen", port_part, 0, 65535);
    host = host_part.empty() ? "127.0.0.1" : host_part;
}

CommandLine parse_command_line(int argc, const char* const* argv) {
    cxxopts::Options options = make_options();
    cxxopts::ParseResult parsed;
    try {
        // cxxopts errors, such as an unknown option or a missing value, become
        // std::invalid_argument so callers catch a single type.
        parsed = options.parse(argc, argv);
    } catch (const cxxopts::exceptions::exception& e) {
        throw std::invalid_argument(e.what());
    }
    CommandLine line;
    if (parsed.count("help") != 0) {
        // Returning here skips every value check, so --help works even when other option values
        // are invalid.
        line.help = options.help();
        return line;
    }
    // Leftover positional words match no option and are refused.
    if (!parsed.unmatched().empty()) {
        throw std::invalid_argument("unexpected argument '" + parsed.unmatched().front() + "'");
    }
    ServiceOptions& o = line.options;
    const std::string role = parsed["role"].as<std::string>();
    if (role == "all") {
        o.role = Role::All;
    } else if (role == "api") {
        o.role = Role::Api;
    } else if (role == "worker") {
        o.role = Role::Worker;
    } else {
        throw std::invalid_argument("--role: expected all, api or worker, got '" + role + "'");
    }
    if (parsed.count("database") != 0) {
        // The value may hold a password: it is never repeated in a message.
        const std::string url = parsed["database"].as<std::string>();
        // rfind(prefix, 0) matches only at position 0, which makes it a starts-with test. Both
        // scheme spellings are accepted, and the message does not echo the URL.
        if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0) {
            throw std::invalid_argument("--database: expected a URL that starts with postgresql://");
        }
        o.database = url;
    }
    // Roles api and worker need a database that several processes share; role all may fall back to
    // the SQLite file in the data directory.
    if (o.role != Role::All && !o.database) {
        throw std::invalid_argument("--role " + role +
                                    ": needs a database that several processes share (--database)");
    }
    o.lease_seconds = int_option(parsed, "lease-seconds", 2, 3600);
    parse_listen_address(parsed["listen"].as<std::string>(), o.host, o.port);
    o.data_dir = parsed["data-dir"].as<std::string>();
    if (o.data_dir.empty()) {
        throw std::invalid_argument("--data-dir: must not be empty");
    }
    o.workers = int_option(parsed, "workers", 1, 64);
    o.max_upload_bytes = size_option(parsed, "max-upload-bytes", 1);
    o.max_files = int_option(parsed, "max-files", 1, 1000000);
    o.max_queued = int_option(parsed, "max-queued", 1, 1000000);
    // The upper bound is 7 * 24 * 3600 = 604800 seconds.
    o.job_timeout_seconds = int_option(parsed, "job-timeout", 1, 7 * 24 * 3600);
    o.memory_limit_mb = size_option(parsed, "memory-limit-mb", 0);
    // Keeps the MiB value small enough that multiplying it by 2^20 stays within uint64_t; the
    // largest accepted value is 2^44 - 1.
    if (o.memory_limit_mb > (std::numeric_limits<uint64_t>::max() >> 20)) {
        throw std::invalid_argument("--memory-limit-mb: too large");
    }
    o.max_attempts = int_option(parsed, "max-attempts", 1, 100);
    o.shutdown_grace_seconds = int_option(parsed, "shutdown-grace", 0, 3600);
    o.http_threads = int_option(parsed, "http-threads", 2, 1024);
    {
        // keep-days may be fractional, so it is parsed as a double. used must cover the whole
        // text, so "3x" fails. stod throws when there are no digits or the value is out of range;
        // used is then set to 0, so those fail as well. isfinite rejects the "inf" and "nan" that
        // stod accepts. Example: "0.5" gives half a day.
        const std::string text = parsed["keep-days"].as<std::string>();
        std::size_t used = 0;
        double days = -1;
        try {
            days = std::stod(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != text.size() || !std::isfinite(days) || days < 0 || days > 100000) {
            throw std::invalid_argument("--keep-days: expected a number of days from 0 to 100000, got '" +
                                        text + "'");
        }
        o.keep_days = days;
    }
    // Optional values stay unset when the option is absent.
    if (parsed.count("config") != 0) {
        o.config = parsed["config"].as<std::string>();
    }
    if (parsed.count("analyzer") != 0) {
        o.analyzer = parsed["analyzer"].as<std::string>();
    }
    return line;
}

}  // namespace web
