// The host's PC_* settings, read once into one record when it starts
// (PC_MACHINE aside: that one says whether this process is a host at all).
// The host checks and applies them; the front ends read what is theirs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/block.h"

struct Host_settings {
    // PC_CLOCK: real (the default) or virtual.
    Clock_mode clock = Clock_mode::real;
    // PC_TIMEOUT in microseconds; 0: no limit.
    int64_t timeout_us = 0;
    // PC_EXIT_SHOT, a plain file name; "": no exit shot.
    std::string exit_shot;
    // PC_SHOTS as given; "": the current folder.
    std::string shots;
    // PC_KEYS, the key script; "": none.
    std::string keys;
    // PC_DISPLAY: a front end's name; "": the default for this host.
    std::string display;
    // PC_AUDIO_FILE: the WAV file a headless run writes; "": none.
    std::string audio_file;
    // PC_RECORD: the video file the run is recorded into; "": none.
    std::string record;
    // PC_OUTPUT_DIR: where the window's Ctrl+F5 pictures and Ctrl+Alt+F5
    // recordings go (a launcher that runs the programs in a private folder
    // names the user's); "": the current folder.
    std::string output_dir;
    // PC_RENDERER, for the window to take or refuse when it opens.
    std::string renderer;
};

// Reads every setting. False with the message when PC_CLOCK, PC_TIMEOUT or
// PC_EXIT_SHOT (checked in that order) is not a value the host takes.
bool host_settings_read(std::string& why);
// The settings as last read (all defaults before).
const Host_settings& host_settings();
