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
// Held for the viewer's run: its going removes the scratch file on every
// ending other than the quit (Ctrl+C, a kill, a closed window, a time limit),
// since every one of them unwinds through it.
struct Scratch_file_owner {
    Scratch_file_owner() = default;
    ~Scratch_file_owner();
    Scratch_file_owner(const Scratch_file_owner&) = delete;
    Scratch_file_owner& operator=(const Scratch_file_owner&) = delete;
};
// The quit has dealt with the scratch file through the interpreter (deleted
// it, or left it when none could start): the owner leaves it as it is.
void scratch_file_settled_by_quit();
