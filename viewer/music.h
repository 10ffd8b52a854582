// Background music: the menu's music commands over the player.
#pragma once

#include "platform/music/minimod.h"

// Menu key 1: pick a module and start it.
void choose_mod();
// Menu key 2.
void stop_music();
// Menu key 3.
void ask_volume();
