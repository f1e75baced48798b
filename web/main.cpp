/*
 * Program entry: passes the arguments to run_web_main and returns its exit status.
 */
#include "web/web_main.hpp"

int main(int argc, char** argv) { return web::run_web_main(argc, argv); }
