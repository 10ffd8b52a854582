// The demo pack's tune, "vorteq: night shift": 4 patterns, 31 s.
#pragma once

#include "platform/music/modfile.h"

Mod_song demo_song();
