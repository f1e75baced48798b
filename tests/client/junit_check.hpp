#pragma once

// Checks of a JUnit report with the tools that read them elsewhere: xmllint (libxml2) for
// well-formedness and XPath, and test-results-parser from the npm registry, a reader of
// the reports that CI reporting tools build on, installed once into the build tree.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace client_test {

namespace junit_check {

namespace fs = std::filesystem;
namespace ts = testing_support;

// Pinned, so that a new release cannot change what the tests see; it runs on Node 20.
inline const char* const reader_package = "test-results-parser@0.4.6";

inline fs::path tool(const std::string& name) {
    const fs::path found = ts::program_on_path(name);
    if (found.empty()) {
        throw std::runtime_error(name + " is not installed (scripts/install-deps.sh)");
    }
    return found;
}

// The reader's node_modules folder, or nothing with the reason (npm could not reach the
// registry) when it cannot be had. Any other failure to install it fails the test.
struct Reader {
    fs::path node_modules;
    std::string unreachable;
};

inline const Reader& reader() {
    static const Reader installed = [] {
        // Beside the client in the build tree; several test processes may ask at once.
        const fs::path dir = fs::path(ts::client_bin()).parent_path() / "junit-reader";
        fs::create_directories(dir);
        const int lock = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock " + dir.string());
        }
        Reader result{dir / "node_modules", ""};
        const fs::path package = result.node_modules / "test-results-parser" / "package.json";
        const std::string version = std::string(reader_package).substr(std::string(reader_package).rfind('@') + 1);
        if (!fs::exists(package) ||
            nlohmann::json::parse(ts::read_file(package)).value("version", "") != version) {
            const ts::CommandResult npm =
                ts::run_command({tool("npm").string(), "install", "--prefix", dir.string(), reader_package,
                                 "--no-audit", "--no-fund", "--loglevel=error", "--fetch-retries=1",
                                 "--fetch-timeout=60000"});
            if (npm.exit_code != 0) {
                const std::string said = npm.out + npm.err;
                for (const char* code : {"ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ECONNRESET", "ETIMEDOUT",
                                         "ENETUNREACH", "EHOSTUNREACH", "npm error network"}) {
                    if (said.find(code) != std::string::npos) {
                        result.unreachable = "npm cannot reach the registry to install " +
                                             std::string(reader_package) + ":\n" + said;
                        break;
                    }
                }
                if (result.unreachable.empty()) {
                    throw std::runtime_error("npm install " + std::string(reader_package) + " failed:\n" + said);
                }
            }
        }
        ::close(lock);
        return result;
    }();
    return installed;
}

// What the reader makes of the report: {"suites", "total", "passed", "failed", "errors",
// "cases": [{"name", "status", "failure", "stack_trace"}]}; nothing when it cannot be had.
inline std::optional<nlohmann::json> read_back(const fs::path& report) {
    const Reader& r = reader();
    if (!r.unreachable.empty()) {
        return std::nullopt;
    }
    const ts::CommandResult run =
        ts::run_command({tool("env").string(), "NODE_PATH=" + r.node_modules.string(), tool("node").string(),
                         (ts::source_dir() / "tests" / "client" / "read_junit.js").string(), report.string()});
    if (run.exit_code != 0) {
        ADD_FAILURE() << "the JUnit reader failed on " << report << ":\n" << run.err;
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(run.out);
}

// xmllint's verdict: empty when the file is well-formed XML, else what it says.
inline std::string xmllint_problems(const fs::path& report) {
    const ts::CommandResult run = ts::run_command({tool("xmllint").string(), "--noout", report.string()});
    return run.exit_code == 0 && run.err.empty() ? std::string() : "xmllint: " + run.err + run.out;
}

// The string value of an XPath expression over the report, as libxml2 reads it.
inline std::string xpath(const fs::path& report, const std::string& expression) {
    const ts::CommandResult run =
        ts::run_command({tool("xmllint").string(), "--xpath", "string(" + expression + ")", report.string()});
    std::string value = run.out;
    if (!value.empty() && value.back() == '\n') {
        value.pop_back();  // xmllint ends what it prints with a line feed
    }
    return value;
}

}  // namespace junit_check

}  // namespace client_test
