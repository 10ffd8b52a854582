// Commands through the DOS command interpreter, and the scratch file.
#pragma once

#include <string>

// The scratch file in the current directory; kept from start-up to quit.
inline const std::string scratch_file = "Temp.Dat";

// Runs the interpreter that COMSPEC names with "/C" and the text, and waits
// for it. Nothing is reported when it cannot be started.
void run_command(const std::string& text);
// Creates the scratch file empty, or empties it. False when it cannot.
bool create_scratch_file();
