/*
 * Writes the result document through the report writer, turning its write error into the run's
 * handled failure.
 */
#include "output/result_file.hpp"

#include "report/output_file.hpp"
#include "report/write_error.hpp"
#include "run/run_failure.hpp"

namespace app {

void write_result_file(const std::string& path, const std::string& text) {
    try {
        report::write_output_file(path, text);
    } catch (const report::WriteError& e) {
        throw RunFailure(e.what());
    }
}

}  // namespace app
