// The terminal front end: the machine in a terminal of 80x24 or more.
#pragma once

#include "platform/host/frontend.h"

extern const Front_end terminal_front_end;
