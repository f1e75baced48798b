#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The committed screen recordings of real programs and their manifest (tests/fixtures/screen).
std::filesystem::path screen_fixtures();

// The result document the real program writes to `out` for `args`; on a failed run, an
// empty text and a failed test with the program's message. A run must print nothing.
std::string run_document(const std::vector<std::string>& args, const std::filesystem::path& out);

// The document `text` without its findings of type `flash_type`, written as the program
// writes one: what a run without the switch of an opt-in detector must write.
std::string without_findings_of_type(const std::string& text, const std::string& flash_type);

}  // namespace testing_support
