#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// The service's limits on the fields, checked here so that a bad value ends the run
// before the upload rather than after it.
constexpr std::size_t max_config_bytes = std::size_t{1} << 20;
constexpr std::size_t max_name_bytes = 4096;
constexpr std::size_t max_label_key_bytes = 64;
constexpr std::size_t max_label_value_bytes = 200;
constexpr std::size_t max_labels = 50;
constexpr long max_frame_interval_ms = 3600000;

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text of a configuration file, which must hold one JSON object of at most
// max_config_bytes. Throws std::runtime_error with the message for the user.
std::string read_config_file(const std::filesystem::path& path);

// Throws std::runtime_error unless `name` is a job name the service keeps as given: valid
// UTF-8, at most max_name_bytes, more than white space (the service ignores a blank one).
void check_job_name(const std::string& name);

// Checks every "KEY=VALUE" label: key [a-z0-9_.-]{1,64}, value 1 to 200 bytes of UTF-8,
// no key twice, at most max_labels. Throws std::runtime_error naming the first bad one.
void check_labels(const std::vector<std::string>& labels);

// Throws std::runtime_error unless `rule` is a rule of the photosensitivity check ("wcag" or
// "broadcast") and the check is asked for: the service refuses a rule without the check.
void check_photosensitivity_rule(const std::string& rule, bool photosensitivity);

// Throws std::runtime_error unless `text` is a whole number of milliseconds from 1 to
// max_frame_interval_ms and `mode` is one whose frames it times (sequence or folder).
void check_frame_interval(const std::string& text, const std::string& mode);

}  // namespace client
