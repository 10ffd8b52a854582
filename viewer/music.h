// Background music: the player's operations and the menu's music commands.
// The player joins later; until then nothing plays.
#pragma once

// Once at start-up, before any other player call.
void minimod_init();
// Stops the music when it plays.
void minimod_stop();

// Menu key 1: pick a module and start it.
void choose_mod();
// Menu key 2.
void stop_music();
// Menu key 3.
void ask_volume();
