/*
 * Hands the command line to kelvarine::run and returns its exit code.
 */
#include "lib.h"

int main(int argc, char** argv) { return kelvarine::run(argc, argv); }
