#pragma once

namespace client {

// The whole program: command line, input validation, then the job exchange.
// Returns the exit code (0 done or help, 1 failed, 2 network, 3 usage,
// validation or output, 4 time-out).
int run_client(int argc, char** argv);

}  // namespace client
