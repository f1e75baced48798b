#pragma once

#include <optional>
#include <string>

namespace web {

// Why the analyzer would refuse the step configuration `text` of a job, in its own words
// ("Config error: step_name must be a JSON string"), or nothing when it would take it.
// Read by the analyzer's own rules (the same parser, parameter table and checks), so that
// a job whose configuration can only make it fail is refused at submission instead of
// queued. `photosensitivity`: the job also runs the check, whose field must have a size and
// whose rule (`rule`, the submission's choice, else the configuration's) must be one the
// analyzer knows; by the broadcast rule the display's white must be above 0.
std::optional<std::string> config_problem(const std::string& text, bool photosensitivity,
                                          const std::optional<std::string>& rule);

// The configuration's "photosensitivity_rule" as the analyzer reads it, "wcag" without a
// configuration or one that names none.
std::string photosensitivity_rule_of(const std::optional<std::string>& text);

// Whether the configuration switches on the search for flashes in moving content
// ("moving_flash": true); false without a configuration.
bool moving_flash_of(const std::optional<std::string>& text);

}  // namespace web
