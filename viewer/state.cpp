// The viewer's module-wide variables, shared by its commands.
#include "viewer/viewer.h"

// Sound output chosen at start-up.
uint16_t sound_device = no_sound_device;
// Pacing of the ANSI views.
int16_t view_speed = 2;
// Wildcard pattern of the ANSI list.
std::string file_spec;
// Music volume.
uint16_t volume = 0;
// Module chosen for the music.
std::string mod_file_name;
// File to view next.
std::string view_name;
// Archive chosen for the ZIP view.
std::string archive_name;
// Member of the archive to view.
std::string member_name;
// Program chosen to run.
std::string program_name;
// Command text on its way to the interpreter.
std::string command_line;
