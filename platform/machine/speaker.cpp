// The PC speaker: timer channel 2's divisor and the gate bits of port 61h,
// every change logged with its machine time for the audio side.
#include "platform/machine/speaker.h"

#include <ctime>

#include "platform/machine/block.h"
#include "platform/machine/clock.h"
#include "platform/machine/pit.h"

static Machine& m() { return *machine(); }

// Room for the recorder: it replays every change, so on a fast virtual clock
// the program waits for it (at most 2 s of real time) instead of
// overwriting changes it has not read yet.
static void wait_for_speaker_recorder(Machine& mc, uint32_t n)
{
    for (int tries = 0; tries < 4000 && mc.speaker.recorder.load() != 0 &&
                        n - mc.speaker.log_read.load() >= static_cast<uint32_t>(speaker_log_size);
         ++tries) {
        timespec ts{0, 500000};
        nanosleep(&ts, nullptr);
    }
}

static void log_speaker()
{
    Machine& mc = m();
    uint32_t n = mc.speaker.log_count.load();
    wait_for_speaker_recorder(mc, n);
    Speaker_event& e = mc.speaker.log[n % speaker_log_size];
    e.time_us = machine_time_us();
    e.divisor = mc.speaker.timer_divisor;
    e.gate = mc.speaker.gate;
    mc.speaker.log_count.store(n + 1);
    mc.speaker.serial++;
}

void speaker_tone(unsigned hz)
{
    if (hz <= 18) return;
    m().speaker.timer_divisor = static_cast<uint16_t>(pit_hz / hz);
    m().speaker.gate |= 3;
    log_speaker();
}

void speaker_off()
{
    m().speaker.gate &= static_cast<uint8_t>(~3u);
    log_speaker();
}
