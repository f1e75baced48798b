#pragma once

#include "run/cxxopts_setup.hpp"
#include "flash/flash_params.hpp"

namespace app {

// Declares the option of every parameter row that has one, in table order, under the row's
// help group; none has a default, so an option not given leaves its field alone.
void declare_param_options(cxxopts::Options& options);

// Stores the value of every parameter option that occurs in `result` into its field.
void apply_cli_overrides(flash::FlashParams& params, const cxxopts::ParseResult& result);

}  // namespace app
