#include "app/run_flow.hpp"

int main(int argc, char** argv) { return app::run_glimmerscan(argc, argv); }
