#pragma once

#include <cstdint>
#include <string>

// How the report and the trace write times and similarities.
namespace report {

// "1.133 s" below a minute, "1:02.500" from a minute on, "1:02:03.000" from an hour on.
std::string format_time(int64_t ms);

// The similarity with three decimals.
std::string format_similarity(float similarity);

}  // namespace report
