// What every entry of a program does before the program runs, natively
// (host.cpp) and in the page (page/page.cpp) alike: the command line kept,
// the PC_* settings put into the machine, the front end PC_DISPLAY names,
// the key script's shots and the exit shot.
#pragma once

#include <string>

struct Machine;

// The front ends by the names PC_DISPLAY gives them, in the order one that
// cannot open falls back to the next.
enum Front_end_slot { slot_window, slot_terminal, slot_headless, front_end_slots };
extern const char* const front_end_names[front_end_slots];
// The slot `name` names, or -1 for "" (none named: the host picks). False,
// with the message, for a name no host has.
bool front_end_named(const std::string& name, int& slot, std::string& why);
// One line on standard error: the front end in `slot` cannot open, `instead` is used.
void say_front_end_unavailable(int slot, const char* why, int instead);

// Keeps argv for program_argc/program_argv and the title's program name.
void startup_keep_command_line(int argc, char** argv);
// The program's own command line as DOS gives it (argv[1..] unchanged).
int program_argc();
char** program_argv();

// Where the shots go when PC_SHOTS names no folder, and what a named one becomes.
enum class Shots_place {
    // The named folder, or the current one, as an absolute path (a program
    // that changes its directory still shoots there), created if missing.
    native,
    // The page's file system: the named folder as it is, else /shots.
    page,
};
// The first program's settings into the machine: the clock, the time
// limit, the shots folder and the key script. False with the message.
bool startup_settings(Machine& m, Shots_place shots, std::string& why);
// The key script's {shot} takes the shot, then tells `taken` (null: no one).
void startup_shot_hook(void (*taken)(const char* name));
// PC_EXIT_SHOT: the first program's last screen, once the program has ended.
void startup_exit_shot();
