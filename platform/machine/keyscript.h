// The key script (PC_KEYS): parsed by the host before anything runs, kept
// with its position in the machine so whichever program waits is fed from it.
#pragma once

#include <cstdint>
#include <string>

// Parses the script into the machine. False, with a message naming the bad
// item, when it has an unknown {name} or a malformed item.
bool keyscript_load(const std::string& text, std::string& why);

// What the script asks for at a moment of machine time. The script only
// says what comes next; the keyboard services carry it out.
enum class Script_step_kind {
    used_up,  // nothing left
    idle,     // the next item waits for a program to look at the keyboard
    hold,     // a {wait} runs until `until_us`
    shot,     // take the shot `name`
    key,      // type `entry`
};
struct Script_step {
    Script_step_kind kind;
    uint32_t pos;  // the item's position, for keyscript_done
    uint16_t entry;
    int64_t until_us;
    const char* name;
};
// The step at machine time `now_us`, for a program that looks at the
// keyboard (`looking`) or one that only waits. Waits run in both: a wait
// starts when first asked about and is passed once its time has come. Keys
// go only to a program that looks, and so do shots straight after a key
// (they show what the key brought about); shots after a wait, or before any
// key, run by machine time wherever a program waits.
Script_step keyscript_next(int64_t now_us, bool looking);
// Moves past the step's item; false when another program took it first.
bool keyscript_done(const Script_step& step);
bool keyscript_exhausted();

// Set by the host in every process: writes the shot files of a {shot NAME}.
extern void (*keyscript_shot_hook)(const char* name);
