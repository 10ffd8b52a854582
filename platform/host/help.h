// --help for each program of the pack: one screen on how to run it, its
// keys and the PC_* settings. A DOS program takes its command line unchanged,
// so only "--help" or "/?" as the whole command line asks for it.
#pragma once

#include <string>

// True when the command line is exactly "--help" or "/?".
bool help_requested(int argc, char** argv);

// The help text of the program run as `argv0` (its path or DOS name: viewer,
// VIEWER.EXE, LOGOINTR.EXE, ...), with the settings every program reads; a
// program the pack does not know gets the settings alone.
std::string help_text(const char* argv0);

// When the command line asks for help: writes the program's help text to
// standard output and returns true.
bool help_shown_if_asked(int argc, char** argv);
