/*
 * Hands the process arguments to RunProgram and returns its exit status.
 */
#include "shell/app.h"

int main(int argc, char** argv) { return torv::shell::RunProgram(argc, argv); }
