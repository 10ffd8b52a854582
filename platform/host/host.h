// The program entry shared by every program of the pack: creates the machine
// (and becomes its host, showing it through a front end) or attaches to the
// machine it inherited, then runs the program.
#pragma once

// Runs `program` on the machine and returns the process exit code.
// As host: the front end runs on this thread and the program on a second one.
// As a child: the program runs here and shows nothing itself.
int pc_main(int argc, char** argv, int (*program)(int argc, char** argv));

// program_argc and program_argv, the program's own command line.
#include "platform/host/startup.h"
