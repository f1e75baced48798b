/*
 * Hands the command line to run_client and returns its exit code.
 */
#include "client/client_app.hpp"

int main(int argc, char** argv) { return client::run_client(argc, argv); }
