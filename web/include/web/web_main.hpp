#pragma once

namespace web {

// The program glimmerscan-web: parses the command line, serves until SIGTERM, SIGINT or
// SIGHUP, and returns the exit status (0 after a clean stop or --help, 2 on a bad command
// line or when the service cannot start).
int run_web_main(int argc, char** argv);

}  // namespace web
