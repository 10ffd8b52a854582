// Ending programs: one by its own exit, or every program on the machine.
#pragma once

// Ends the calling program with the exit code (unwinds to the program entry).
[[noreturn]] void pc_exit(int code);
// Ends every program on the machine (the host's timeout, a closed window).
[[noreturn]] void pc_end_all(int code, const char* message);
// True when the host asked every program to end; pc_check_quit throws then,
// and also once the host has gone.
bool pc_quit_requested();
void pc_check_quit();
// True in a program started from the host once the host process has gone
// (killed outright): nobody sees the machine any more, so its waits end it.
bool pc_host_gone();
// Exit code of a program whose host has gone (as for a hang-up).
constexpr int host_gone_exit_code = 129;
// Wakes every program asleep on the keyboard (a key came, or the end).
void pc_wake_waiters();
