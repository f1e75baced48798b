#pragma once

#include <optional>
#include <string>

namespace web {

// Why the analyzer would refuse the step configuration `text` of a job, in its own words
// ("Config error: step_name must be a JSON string"), or nothing when it would take it.
// Read by the analyzer's own rules (the same parser, parameter table and checks), so that
// a job whose configuration can only make it fail is refused at submission instead of
// queued. `photosensitivity`: the job also runs the check, whose field must have a size.
std::optional<std::string> config_problem(const std::string& text, bool photosensitivity);

}  // namespace web
