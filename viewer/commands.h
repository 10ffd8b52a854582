// Commands through the DOS command interpreter, and the scratch file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/machine/owned.h"

// The scratch file in the current directory; kept from start-up to quit.
inline const std::string scratch_file = "Temp.Dat";
// The most the archive view copies into it: far above any art file of the
// time (a few hundred KB at most) and above a whole pack's art, so only a
// bomb reaches it. A member that would pass it is reported, not viewed.
constexpr std::size_t scratch_file_limit = std::size_t{32} << 20;

// Runs the interpreter that COMSPEC names with "/C" and the text, and waits
// for it. Its exit code (the last command's), or -1 when it could not start.
int run_command(const std::string& text);

// What the start-up found of the folder's scratch file.
enum class Scratch_claim {
    held,         // ours, emptied, locked for the viewer's life
    borrowed,     // a viewer of this machine holds it and waits for us: ours, emptied, until we end
    in_use,       // a viewer of another machine holds it: this one must not run here
    unavailable,  // no file to be had (a link, read-only, no regular file, no room)
};
// Creates or takes over the scratch file and holds an advisory lock on it
// for the viewer's run, so two viewers never share one; the machine knows
// which file its viewer holds. A viewer started by a program of the same
// machine (the programs picker runs any program, this viewer too) uses the
// file its parent holds while the parent waits, and gives it back at its
// end. A file another machine's viewer holds is left exactly as it is.
Scratch_claim claim_scratch_file();
// True when the scratch file is borrowed: the quit leaves it to its holder.
bool scratch_file_borrowed();
// The scratch file emptied, for writing, through the descriptor the viewer
// holds (never by its name again, which may meanwhile be a link or a FIFO).
// Empty when the viewer holds none.
Owned_file empty_scratch_file();
// The scratch file from its start, for reading, through that descriptor.
Owned_file read_scratch_file();

// Held for the viewer's run: its going removes the scratch file on every
// ending other than the quit (Ctrl+C, a kill, a closed window, a time limit),
// since every one of them unwinds through it. A scratch file the viewer does
// not hold, or only borrows, is never removed.
struct Scratch_file_owner {
    Scratch_file_owner() = default;
    ~Scratch_file_owner();
    Scratch_file_owner(const Scratch_file_owner&) = delete;
    Scratch_file_owner& operator=(const Scratch_file_owner&) = delete;
};
// The quit has dealt with the scratch file through the interpreter (deleted
// it, or left it when none could start): the owner leaves it as it is.
void scratch_file_settled_by_quit();
