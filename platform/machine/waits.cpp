// A program's waits: machine time passes, and the key script with it.
#include "platform/machine/waits.h"

#include "platform/machine/clock.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/keyscript.h"

// A program's wait lets the key script's clock run meanwhile: while the ring
// is empty its waits hold by machine time and the shots after them are
// taken at their moment, so a phase that never looks at the keyboard (a
// fade, a typed tagline) can still be shot. Keys wait for a program that
// looks at the keyboard.
void wait_until_us(int64_t when_us)
{
    keyboard_note_wait();
    for (;;) {
        int64_t step_to = when_us;
        if (!keyscript_exhausted() && ring_empty()) {
            long long hold = 0;
            if (keyboard_run_script(false, hold) == Script_feed::holding && hold < step_to) step_to = hold;
        }
        clock_wait_until(step_to);
        if (step_to >= when_us) return;
    }
}

void delay_ms(unsigned ms) { wait_until_us(machine_time_us() + static_cast<int64_t>(ms) * 1000); }
void bios_wait_us(uint32_t us) { wait_until_us(machine_time_us() + us); }
