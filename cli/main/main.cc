/*
 * Hands the arguments to run_main, whose status becomes the process exit code.
 */
#include "cli/main/entry.h"

int main(int argc, char** argv) { return tovu::cli::run_main(argc, argv); }
