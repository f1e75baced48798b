#pragma once

#include <vector>

#include "flash/flash_params.hpp"
#include "report/run_record.hpp"

namespace app {

// The parameters whose final value differs from the built-in default, in table order, with
// their value as text and where it was set: "option" when the command line changed it,
// otherwise "file".
std::vector<report::ChangedParam> changed_params(const flash::FlashParams& from_file,
                                                 const flash::FlashParams& final_params);

}  // namespace app
