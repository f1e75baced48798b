#pragma once

// Every use of cxxopts in the analyzer goes through this header so that all translation
// units agree on the vector delimiter. A value of a repeatable option (an --input path) is
// never split: command-line arguments cannot contain a NUL byte.
#ifdef CXXOPTS_VECTOR_DELIMITER
#error "include app/cxxopts_setup.hpp instead of cxxopts.hpp"
#endif
#define CXXOPTS_VECTOR_DELIMITER '\0'
#include <cxxopts.hpp>
