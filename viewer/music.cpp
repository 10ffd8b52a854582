// Music commands without a player yet: they run nothing.
#include "viewer/music.h"

void minimod_init() {}

void minimod_stop() {}

void choose_mod() {}

void stop_music() {}

void ask_volume() {}
