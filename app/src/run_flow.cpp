#include "app/run_flow.hpp"

namespace app {

// Placeholder until the front end lands.
int run_glimmerscan(int, char**) { return 2; }

}  // namespace app
