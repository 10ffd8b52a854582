// The headless front end: shows nothing; the key script and the programs drive the machine.
#pragma once

#include "platform/host/frontend.h"

extern const Front_end headless_front_end;
