// The front ends' title, composed once for all of them.
#include "platform/host/title.h"

#include <cstdint>

#include "platform/host/frontend.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/sauce.h"

// Composes the title from the current state and passes it on only when its text changes.
// host_title_follow calls host_title_now, which refreshes the cached credits and leaves the
// wording to host_title. The cache serves whichever front end asks, so a new window needs
// host_title_forget first.
bool (*title_recording)() = nullptr;

// The credits as last read, the machine's serial of them, and the title
// last handed to a front end.
static std::string credits;
static uint32_t credits_serial = 0;
static std::string shown;
static bool shown_valid = false;

std::string host_title(const Title_parts& parts)
{
    std::string title = "VORTEQ";
    // Credits win over the program: "EDIT" without credits, fast-forward on, gives "VORTEQ - EDIT
    // - fast forward (Alt+F12)".
    if (!parts.credits.empty()) {
        title += " \u2014 " + parts.credits;
    } else if (parts.program) {
        title += " - ";
        title += parts.program;
    }
    return title + fast_forward_marker(parts.fast_forward) + record_marker(parts.recording);
}

const char* fast_forward_marker(bool on) { return on ? " - fast forward (Alt+F12)" : ""; }

const char* record_marker(bool on) { return on ? " - recording (Ctrl+Alt+F5)" : ""; }

std::string host_title_now()
{
    // Without a machine, the credits last read stay in the title.
    if (const Machine* m = machine()) credits_changed(*m, credits_serial, credits);
    Title_parts parts;
    parts.program = host_program_name();
    parts.credits = credits;
    parts.fast_forward = clock_fast_forward();
    parts.recording = title_recording && title_recording();
    return host_title(parts);
}

void host_title_follow(const Front_end& fe)
{
    std::string title = host_title_now();
    if (shown_valid && title == shown) return;
    shown = title;
    shown_valid = true;
    if (fe.set_title) fe.set_title(title);
}

void host_title_forget()
{
    credits.clear();
    credits_serial = 0;
    // Clearing the flag is enough: the old text in shown is then not compared.
    shown_valid = false;
}
