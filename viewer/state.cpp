// The viewer's settings.
#include "viewer/state.h"

// Sound output chosen at start-up.
uint16_t sound_device = no_sound_device;
// Pacing of the ANSI views.
int16_t view_speed = 2;
// Wildcard pattern of the ANSI list.
std::string file_spec;
// Music volume.
uint16_t volume = 0;
