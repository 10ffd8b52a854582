// Machine time: the monotonic clock since the machine was made, at real pace
// or fast-forward, or the virtual clock that a waiting program moves straight
// to its moment.
#include "platform/machine/clock.h"

#include <cstdio>
#include <ctime>
#include <sched.h>

#include "platform/machine/block.h"
#include "platform/machine/ending.h"
#include "platform/machine/futex.h"
#include "platform/machine/seqlock.h"

static Machine& m() { return *machine(); }

static int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t pace_time_us(const Clock_pace& pace, int64_t host_ns)
{
    int64_t since = host_ns > pace.since_ns ? host_ns - pace.since_ns : 0;
    return pace.base_us + since * static_cast<int64_t>(pace.factor) / 1000;
}

int64_t pace_host_ns_at(const Clock_pace& pace, int64_t when_us)
{
    if (when_us <= pace.base_us) return pace.since_ns;
    int64_t factor = pace.factor;
    return pace.since_ns + ((when_us - pace.base_us) * 1000 + factor - 1) / factor;
}

Clock_pace pace_switched(const Clock_pace& pace, int64_t host_ns, uint32_t factor)
{
    return {host_ns, pace_time_us(pace, host_ns), factor < 1 ? 1 : factor};
}

// The pace and the host moment, read together: the host moment is taken
// inside the read, so a reader never pairs an old pace with a moment after
// the change (which would let time step back when it slows). A host killed
// in the middle of a change must not hold its children here: the sequence
// lock then takes the fields as they are.
static Clock_pace read_pace(const Machine& mc, int64_t& host_ns, uint32_t& serial)
{
    Clock_pace pace{};
    serial = seqlock_read(mc.clock.serial, [&] {
        pace = {mc.clock.pace_since_ns.load(), mc.clock.pace_base_us.load(), mc.clock.pace_factor.load()};
        host_ns = monotonic_ns();
    });
    return pace;
}

int64_t machine_time_us()
{
    Machine& mc = m();
    if (mc.clock.mode == Clock_mode::virtual_time) return mc.clock.virtual_us.load();
    int64_t host_ns = 0;
    uint32_t serial = 0;
    Clock_pace pace = read_pace(mc, host_ns, serial);
    return pace_time_us(pace, host_ns);
}

bool clock_set_fast_forward(bool on)
{
    Machine& mc = m();
    if (mc.clock.mode != Clock_mode::real) return false;
    const uint32_t under_way = seqlock_write_begin(mc.clock.serial);
    // The moment of the change is taken once the write has begun: any reader
    // that took an older moment sees the serial move and reads again.
    Clock_pace pace{mc.clock.pace_since_ns.load(), mc.clock.pace_base_us.load(), mc.clock.pace_factor.load()};
    uint32_t factor = on ? fast_forward_factor : 1;
    if (pace.factor != factor) {
        Clock_pace next = pace_switched(pace, monotonic_ns(), factor);
        mc.clock.pace_since_ns.store(next.since_ns);
        mc.clock.pace_base_us.store(next.base_us);
        mc.clock.pace_factor.store(next.factor);
    }
    seqlock_write_end(mc.clock.serial, under_way);
    return true;
}

bool clock_fast_forward()
{
    const Machine& mc = m();
    return mc.clock.mode == Clock_mode::real && mc.clock.pace_factor.load() > 1;
}

int64_t clock_host_us(int64_t machine_us)
{
    const Machine& mc = m();
    if (mc.clock.mode != Clock_mode::real) return machine_us;
    int64_t factor = mc.clock.pace_factor.load();
    return factor > 1 ? (machine_us + factor - 1) / factor : machine_us;
}

uint32_t clock_pace_serial() { return m().clock.serial.load() & ~1u; }

// A wait shorter than this on the host is not worth a sleep while
// fast-forward is on: the sleep would overshoot it several times over, and the
// program may as well run as fast as the processor goes.
constexpr int64_t least_fast_sleep_ns = 100000;

// A recording by machine time takes a frame at every retrace the jump
// passes: time stops at each frame's moment until the host has it, so the
// frame is the screen as it stood then. A host that stops answering for 5 s
// is given up on, so the programs never hang on it.
static void stop_at_recorded_frames(Machine& mc, int64_t target)
{
    int quiet_looks = 0;
    while (mc.record.active.load() != 0 && quiet_looks < 100) {
        int64_t frame = mc.record.frame_us.load();
        if (frame > target) return;
        int64_t now = mc.clock.virtual_us.load();
        while (now < frame && !mc.clock.virtual_us.compare_exchange_weak(now, frame)) {}
        uint32_t seen = mc.record.serial.fetch_add(1) + 1;
        futex_wake_all(&mc.record.serial);
        if (mc.record.frame_us.load() != frame) continue;
        pc_check_quit();
        timespec look{0, 50000000};
        futex_wait(&mc.record.serial, seen, &look);
        quiet_looks = mc.record.frame_us.load() != frame ? 0 : quiet_looks + 1;
    }
    if (quiet_looks >= 100) mc.record.active.store(0);
}

// The clock's own wait: sleeps (real clock) or jumps (virtual clock) to the
// moment, and ends every program at the time limit.
void clock_wait_until(int64_t when_us)
{
    Machine& mc = m();
    pc_check_quit();
    bool over = mc.clock.timeout_us > 0 && when_us > mc.clock.timeout_us;
    int64_t target = over ? mc.clock.timeout_us : when_us;
    if (mc.clock.mode == Clock_mode::virtual_time) {
        stop_at_recorded_frames(mc, target);
        int64_t now = mc.clock.virtual_us.load();
        while (now < target && !mc.clock.virtual_us.compare_exchange_weak(now, target)) {}
        yield_now_and_then();
    } else {
        for (;;) {
            pc_check_quit();
            int64_t now_ns = 0;
            uint32_t serial = 0;
            Clock_pace pace = read_pace(mc, now_ns, serial);
            int64_t left_ns = pace_host_ns_at(pace, target) - now_ns;
            if (left_ns <= 0) break;
            if (pace.factor > 1 && left_ns < least_fast_sleep_ns) {
                sched_yield();
                continue;
            }
            if (left_ns > 50000000) left_ns = 50000000;  // look up now and then for the host's end
            // Asleep on the pace's serial: a change of pace wakes the wait to
            // count again, so fast-forward turned on shortens it at once.
            timespec ts{static_cast<time_t>(left_ns / 1000000000), static_cast<long>(left_ns % 1000000000)};
            futex_wait(&mc.clock.serial, serial, &ts);
        }
    }
    if (over) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "pc: time limit of %lld ms reached",
                      static_cast<long long>(mc.clock.timeout_us / 1000));
        pc_end_all(124, msg);
    }
}

uint32_t time_of_day_centis()
{
    if (m().clock.mode == Clock_mode::virtual_time)
        return static_cast<uint32_t>((machine_time_us() / 10000) % 8640000);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                 ts.tv_nsec / 10000000);
}
