// The viewer's state, shared by its commands for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Sound output chosen at start-up; no_sound_device when none.
extern uint16_t sound_device;
// Pacing of the ANSI views (2 at start-up).
extern int16_t view_speed;
// Wildcard pattern of the ANSI list ("*.ANS" at start-up).
extern std::string file_spec;
// Music volume.
extern uint16_t volume;
// Names the commands pass between their steps.
extern std::string mod_file_name;
extern std::string view_name;
extern std::string archive_name;
extern std::string member_name;
extern std::string program_name;
extern std::string command_line;

constexpr uint16_t no_sound_device = 255;
// Texts carry a one-byte length; longer ones are cut.
constexpr std::size_t max_text = 255;

// The program: start-up, title and the menu; ends inside quit_viewer.
int viewer_main(int argc, char** argv);
