// Machine time: the monotonic clock since the machine was made, or the
// virtual clock that a waiting program moves straight to its moment.
#include "platform/machine/clock.h"

#include <cstdio>
#include <ctime>

#include "platform/machine/block.h"
#include "platform/machine/ending.h"

static Machine& m() { return *machine(); }

static int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t machine_time_us()
{
    Machine& mc = m();
    if (mc.clock_mode == Clock_mode::virtual_time) return mc.virtual_us.load();
    return (monotonic_ns() - mc.real_epoch_ns) / 1000;
}

// The clock's own wait: sleeps (real clock) or jumps (virtual clock) to the
// moment, and ends every program at the time limit.
void clock_wait_until(int64_t when_us)
{
    Machine& mc = m();
    pc_check_quit();
    bool over = mc.timeout_us > 0 && when_us > mc.timeout_us;
    int64_t target = over ? mc.timeout_us : when_us;
    if (mc.clock_mode == Clock_mode::virtual_time) {
        int64_t now = mc.virtual_us.load();
        while (now < target && !mc.virtual_us.compare_exchange_weak(now, target)) {}
    } else {
        for (;;) {
            pc_check_quit();
            int64_t left_ns = target * 1000 - (monotonic_ns() - mc.real_epoch_ns);
            if (left_ns <= 0) break;
            if (left_ns > 50000000) left_ns = 50000000;  // look up now and then for the host's end
            timespec ts{static_cast<time_t>(left_ns / 1000000000), static_cast<long>(left_ns % 1000000000)};
            nanosleep(&ts, nullptr);
        }
    }
    if (over) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "pc: time limit of %lld ms reached",
                      static_cast<long long>(mc.timeout_us / 1000));
        pc_end_all(124, msg);
    }
}

uint32_t time_of_day_centis()
{
    if (m().clock_mode == Clock_mode::virtual_time)
        return static_cast<uint32_t>((machine_time_us() / 10000) % 8640000);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                 ts.tv_nsec / 10000000);
}
