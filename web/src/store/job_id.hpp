#pragma once

#include <string>

namespace web {

// A new job id: 128 bits from the kernel's random source as 32 lower-case hex digits.
// Ids are the only key to a job, so they must not be guessable.
std::string make_job_id();

// True for text of the shape make_job_id returns; anything else can never name a job.
bool is_job_id(const std::string& text);

}  // namespace web
