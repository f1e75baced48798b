#pragma once

namespace app {

// The whole `glimmerscan` run: parse, configure, load frames, analyse, write the result
// document. Returns the process exit status; prints every message itself.
int run_glimmerscan(int argc, char** argv);

}  // namespace app
