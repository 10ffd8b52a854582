// Recording what the machine shows and sounds into a video file. The
// encoding is done by the recorder program (tools/record, `vorteq-record`,
// found beside the running program), which the host starts and feeds
// through a socket, so no program of the pack links the codec libraries and
// a fault in a codec never takes the host down.
#pragma once

#include <string>

enum class Record_pace {
    // One frame at every retrace of machine time, the program waiting for
    // each to be taken (the virtual clock): the same script, the same file.
    machine_time,
    // One frame every 70th of a second of the host's time, as a person sees
    // the screen; frames the recorder cannot keep up with are dropped.
    real_time,
};

// The file's extension names its codecs: .mkv FFV1 (lossless) and FLAC,
// .webm VP9 and Opus, .mp4 H.264 and AAC. False when `path` names none.
bool record_extension_known(const std::string& path);
// Starts a recording into `path` (after any other has been finished). False,
// with one line on standard error, when it cannot start: the programs run on.
// The sound comes from the audio side's tap (audio_set_tap), the picture
// from the screen as the shots draw it.
bool record_start(const std::string& path, Record_pace pace);
// Finishes the recording: the file is closed whole, and a line says how
// many frames were dropped, if any, or that the recording failed. Safe to
// call when none is running.
void record_stop();
bool record_running();
// Ctrl+Alt+F5 in the window: stops a recording, or starts one in real time
// into the first free name PROGRAM_NNN.webm of `folder` (empty: the current
// folder; the window gives PC_OUTPUT_DIR).
void record_toggle(const std::string& folder);
// PROGRAM_001.EXT and on, the first name of no existing file in `folder`
// (PROGRAM: the program's name without its extension, upper case; VORTEQ
// for none); "" when all 999 are taken.
std::string record_free_name(const std::string& folder, const char* program, const char* extension);
