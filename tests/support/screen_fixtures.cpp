/*
 * Runs the real program and reads back the result document it writes, and removes findings of one
 * type from such a document so it can be compared with a run that lacks an opt-in detector.
 */
#include "screen_fixtures.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace testing_support {

std::filesystem::path screen_fixtures() { return source_dir() / "tests" / "fixtures" / "screen"; }

std::string run_document(const std::vector<std::string>& args, const std::filesystem::path& out) {
    std::vector<std::string> argv = {glimmerscan_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The output file always comes last, after the caller's arguments.
    argv.insert(argv.end(), {"--output", out.string()});
    const auto result = run_command(argv);
    // EXPECT rather than ASSERT keeps the function running, so it can still return a value after a
    // failed check.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.exit_code == 0 ? read_file(out) : std::string();
}

std::string without_findings_of_type(const std::string& text, const std::string& flash_type) {
    // parse and at throw on text that is not JSON, on a missing "findings" key, or on a finding
    // without "flash_type".
    nlohmann::json doc = nlohmann::json::parse(text);
    nlohmann::json& findings = doc.at("findings");
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const nlohmann::json& f) { return f.at("flash_type") == flash_type; }),
                   findings.end());
    // The document is reindented with two spaces and gets a final newline.
    return doc.dump(2) + "\n";
}

}  // namespace testing_support
