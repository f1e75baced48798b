#pragma once

#include "flash/photosensitivity.hpp"
#include "report/run_record.hpp"

namespace app {

// The check's verdict as the report, the trace and the check's document show it.
report::PhotosensitivityCheck photosensitivity_record(const flash::PhotosensitivityVerdict& verdict);

}  // namespace app
