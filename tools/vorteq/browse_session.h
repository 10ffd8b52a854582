// What both browser front ends share: the pack, the state, the open piece's
// cells, its playing as drawn, the pack's own viewer started from it.
#pragma once

#include <chrono>
#include <string>

#include "tools/vorteq/browse_model.h"
#include "tools/vorteq/browse_pack.h"

struct Browse_session {
    Catalog pack;  // the pieces in the order of state.entries
    Browse_state state;
    std::string viewer_arg;  // for `vorteq` to view the same files
    // The open piece as drawn (whole, or its screen while it plays).
    Picture picture;
    bool picture_ok = false;
    std::string picture_why;
    bool playing = false;
    std::chrono::steady_clock::time_point play_start;
    std::size_t play_shown = 0;  // bytes played so far
    std::string message;         // one line for the status (a failure)
};

Browse_look session_look(const Browse_session& s);
// Draws the open piece anew (after browse_key said `drawing`).
void session_open_piece(Browse_session& s);
// Starts it playing at the state's baud rate.
void session_play(Browse_session& s);
// Moves the play on to now; true when the picture changed. At its end the
// whole drawing stands again.
bool session_tick(Browse_session& s);
// The pack's viewer through `vorteq` (this program), waited for.
void session_run_pack(Browse_session& s);
// Starts or stops the pack's first module, as the state says.
void session_music(Browse_session& s);

int browse_window(Browse_session& s, std::string& why);
int browse_terminal(Browse_session& s);
