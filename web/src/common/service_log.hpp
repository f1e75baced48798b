#pragma once

#include <string>

namespace web {

// One line on standard error (journald under systemd). Whole lines never interleave.
void log_line(const std::string& text);

// A job id shortened for logs: the full id is the key to the job and stays out of them.
std::string short_id(const std::string& id);

}  // namespace web
