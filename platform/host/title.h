// The title every front end shows (Front_end::set_title): the pack's name,
// what is on show, and whether fast-forward and a recording are on.
#pragma once

#include <string>

struct Front_end;

struct Title_parts {
    // The program's name (host_program_name); null when the host runs none.
    const char* program = nullptr;
    // The viewed file's credits (credits_line of the machine's,
    // platform/machine/sauce.h); empty when it has none.
    std::string credits;
    bool fast_forward = false;
    bool recording = false;
};

// "VORTEQ — Harbour Lights by Artist / Group" while a file with credits is
// viewed, else "VORTEQ - PROGRAM", or "VORTEQ" when the host runs none;
// then the fast-forward and the recording markers, in that order.
std::string host_title(const Title_parts& parts);
// What a title says after its name while fast-forward is on; empty while off.
const char* fast_forward_marker(bool on);
// What a title says after its name while a recording is on; empty while off.
const char* record_marker(bool on);

// Whether a recording is on, for the title (the native entry sets it to
// record_running); null: never.
extern bool (*title_recording)();
// The title as it stands: the program, the machine's credits as they are
// now, the clock's fast-forward and title_recording.
std::string host_title_now();
// Hands `fe` the title when it is another than the one last handed.
void host_title_follow(const Front_end& fe);
// The next host_title_follow hands the title whatever it is (a new window).
void host_title_forget();
