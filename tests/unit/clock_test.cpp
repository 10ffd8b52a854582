// The real clock's pace and fast-forward: the mapping from host time to
// machine time (continuous and monotonic at every change, the factor applied,
// real pace again at once), and a machine on the real clock whose waits
// shorten while fast-forward is on and whose key waits still sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/machine/block.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

int64_t host_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t thread_cpu_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

TEST(ClockPace, ChangesOfPaceAreContinuousMonotonicAndKeepTheirFactor)
{
    // A host timeline with the pace changed at given moments (ns), each to a factor.
    struct Change {
        int64_t at_ns;
        uint32_t factor;
    };
    const std::vector<Change> changes = {{5000000, 16},  {5000123, 1},  {20000999, 16},
                                         {20001000, 16}, {90000001, 1}, {90000002, 16}};
    Clock_pace pace{1000, 0, 1};
    int64_t last = pace_time_us(pace, 1000);
    EXPECT_EQ(last, 0);
    int64_t host = 1000;
    for (const Change& c : changes) {
        // Every microsecond-ish step up to the change: never back, at the factor.
        for (; host < c.at_ns; host += 997) {
            int64_t t = pace_time_us(pace, host);
            EXPECT_GE(t, last) << host;
            last = t;
        }
        int64_t before = pace_time_us(pace, c.at_ns);
        Clock_pace next = pace_switched(pace, c.at_ns, c.factor);
        EXPECT_EQ(pace_time_us(next, c.at_ns), before) << "continuous at " << c.at_ns;
        EXPECT_EQ(next.factor, c.factor);
        // One host millisecond after the change is `factor` machine milliseconds.
        EXPECT_EQ(pace_time_us(next, c.at_ns + 1000000) - before, 1000 * static_cast<int64_t>(c.factor));
        pace = next;
    }
    // Back at real pace, a host second is a machine second.
    pace = pace_switched(pace, host, 1);
    EXPECT_EQ(pace_time_us(pace, host + 1000000000) - pace_time_us(pace, host), 1000000);
}

TEST(ClockPace, TheHostMomentOfAMachineTimeIsTheFirstThatReachesIt)
{
    struct Case {
        Clock_pace pace;
        int64_t when_us;
    };
    const Case cases[] = {
        {{0, 0, 1}, 1},           {{0, 0, 1}, 1000000},          {{777, 0, 16}, 1},        {{777, 0, 16}, 63},
        {{777, 500, 16}, 100000}, {{123456, 99999, 16}, 100000}, {{123456, 99999, 1}, 12}, {{5, 40, 16}, 41},
    };
    for (const Case& c : cases) {
        int64_t at = pace_host_ns_at(c.pace, c.when_us);
        EXPECT_GE(pace_time_us(c.pace, at), c.when_us) << c.when_us;
        if (at > c.pace.since_ns) {
            EXPECT_LT(pace_time_us(c.pace, at - 1), c.when_us) << c.when_us;
        }
    }
    // A moment already passed is due at once.
    EXPECT_LE(pace_host_ns_at({1000, 500, 16}, 200), 1000);
}

class RealClock : public Private_machine {
protected:
    void SetUp() override
    {
        Private_machine::SetUp();
        machine()->clock.mode = Clock_mode::real;
        machine()->host.display = Display_kind::window;
    }
    void TearDown() override { clock_set_fast_forward(false); }
};

TEST_F(RealClock, FastForwardShortensWaitsAndOffGivesRealPaceAtOnce)
{
    EXPECT_FALSE(clock_fast_forward());
    int64_t t0 = machine_time_us();
    ASSERT_TRUE(clock_set_fast_forward(true));
    EXPECT_TRUE(clock_fast_forward());
    // Continuous: turning it on moves no time by itself.
    int64_t t1 = machine_time_us();
    EXPECT_GE(t1, t0);
    EXPECT_LT(t1 - t0, 50000);
    // 800 ms of machine time, 50 ms on the host at x16.
    int64_t h0 = host_ns();
    delay_ms(800);
    int64_t fast_ns = host_ns() - h0;
    EXPECT_GE(machine_time_us() - t1, 800000);
    EXPECT_GE(fast_ns, 800000000LL / fast_forward_factor);
    EXPECT_LT(fast_ns, 400000000LL);
    // Every other reading runs at the factor too: retraces come 16 times as often.
    EXPECT_EQ(clock_host_us(16000), 1000);

    int64_t t2 = machine_time_us();
    ASSERT_TRUE(clock_set_fast_forward(false));
    EXPECT_FALSE(clock_fast_forward());
    int64_t t3 = machine_time_us();
    EXPECT_GE(t3, t2);
    EXPECT_LT(t3 - t2, 50000);
    h0 = host_ns();
    delay_ms(60);
    EXPECT_GE(host_ns() - h0, 60000000LL) << "real pace again";
    EXPECT_EQ(clock_host_us(16000), 16000);
}

TEST_F(RealClock, TurningItOnWakesAWaitAlreadyAsleep)
{
    int64_t start = machine_time_us();
    std::atomic<int64_t> took_ns{0};
    std::thread waiter([&] {
        int64_t h = host_ns();
        wait_until_us(start + 1600000);
        took_ns.store(host_ns() - h);
    });
    // Asleep at real pace, 1.6 s to go; at x16 the rest is gone in 0.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock_set_fast_forward(true);
    waiter.join();
    EXPECT_LT(took_ns.load(), 1000000000LL);
    EXPECT_GE(machine_time_us(), start + 1600000);
}

TEST_F(RealClock, TimeNeverStepsBackWhileThePaceChangesUnderAReader)
{
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::atomic<long> reads{0};
    auto read = [&] {
        int64_t last = machine_time_us();
        while (!done.load()) {
            int64_t t = machine_time_us();
            if (t < last) backwards.fetch_add(1);
            last = t;
            reads.fetch_add(1);
        }
    };
    std::thread a(read), b(read);
    // Turned on and off as fast as it goes, for 100 ms of the host's time.
    int64_t h0 = host_ns();
    for (int i = 0; host_ns() - h0 < 100000000LL; ++i) clock_set_fast_forward(i % 2 == 0);
    done.store(true);
    a.join();
    b.join();
    EXPECT_GT(reads.load(), 1000);
    EXPECT_EQ(backwards.load(), 0);
}

TEST_F(RealClock, AProgramWaitingForAKeyStillSleepsWhileFastForwardIsOn)
{
    ASSERT_TRUE(clock_set_fast_forward(true));
    // A polling loop (as the pause prompt's) and a BIOS read, 300 ms of host time each.
    int64_t cpu0 = thread_cpu_ns();
    int64_t h0 = host_ns();
    while (host_ns() - h0 < 300000000LL) EXPECT_FALSE(bios_key_waiting());
    int64_t polling_cpu = thread_cpu_ns() - cpu0;
    EXPECT_LT(polling_cpu, 100000000LL) << "the polls sleep";

    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ring_put(0x1E61);
    });
    cpu0 = thread_cpu_ns();
    EXPECT_EQ(bios_read_key(), 0x1E61);
    EXPECT_LT(thread_cpu_ns() - cpu0, 50000000LL);
    typist.join();
}

TEST(ClockVirtual, HasNoFastForward)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    EXPECT_FALSE(clock_set_fast_forward(true));
    EXPECT_FALSE(clock_fast_forward());
    int64_t t = machine_time_us();
    delay_ms(250);
    EXPECT_EQ(machine_time_us(), t + 250000);
    EXPECT_EQ(clock_host_us(16000), 16000);
}

}  // namespace
