// The key script (PC_KEYS): parsed by the host before anything runs, kept
// with its position in the machine so whichever program waits is fed from it.
#pragma once

#include <string>

// Parses the script into the machine. False, with a message naming the bad
// item, when it has an unknown {name} or a malformed item.
bool keyscript_load(const std::string& text, std::string& error);

enum class Script_feed { fed, holding, exhausted };
// Called by the keyboard services when the ring is empty: runs shot items,
// starts waits, and puts at most one key into the ring. `hold_until_us`
// receives the machine time a wait holds the script until.
Script_feed keyscript_feed(long long& hold_until_us);
bool keyscript_exhausted();

// Set by the host in every process: writes the shot files of a {shot NAME}.
extern void (*keyscript_shot_hook)(const char* name);
