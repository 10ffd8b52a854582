// The window front end (SDL2): the machine as a VGA shows it, at 4:3.
#pragma once

#include "platform/host/frontend.h"

extern const Front_end window_front_end;
