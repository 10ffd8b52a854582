// The PC services the programs call, one header per block of the machine:
// video BIOS and VGA, keyboard, speaker, time and waits, ending.
#pragma once

#include "platform/machine/clock.h"
#include "platform/machine/ending.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/speaker.h"
#include "platform/machine/video.h"
#include "platform/machine/waits.h"
