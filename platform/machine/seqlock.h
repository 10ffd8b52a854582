// A sequence lock over a few fields of the shared block, for a record that
// one writer at a time changes and any process reads without a lock: the
// serial is odd while a write is under way and moves on with every write, so
// a copy taken between two looks at the same even serial is whole. The
// serial lives in the mapping: plain atomics and a futex word, so a write's
// end wakes whoever sleeps on it (the clock's waits), in any process.
// The fields themselves are atomics (or relaxed atomic bytes, relaxed.h).
//
// A writer killed in the middle of a write leaves the serial odd for good.
// Nobody waits on it for long: once the serial has stayed odd for
// `seqlock_patience_ns` the next writer takes the write over and ends it,
// and a reader that must have an answer takes the fields as they stand. The
// patience is time, not a count of looks: a live writer the scheduler has
// set aside on a busy machine is waited for, never overlapped.
#pragma once

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <time.h>

#include "platform/machine/futex.h"

// How long a serial stays odd before it is taken for a killed writer's: a
// write takes a few instructions, so a live one is long over by then, even
// on a machine so loaded that its writer waits for a turn.
constexpr int64_t seqlock_patience_ns = 100000000;

// Counts the time an odd serial has been waited on, looking at the clock
// only every 64th look so the wait stays cheap.
struct Seqlock_patience {
    int looks = 0;
    int64_t since_ns = -1;
    bool over()
    {
        if ((++looks & 63) != 0) return false;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const int64_t now = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
        if (since_ns < 0) since_ns = now;
        return now - since_ns >= seqlock_patience_ns;
    }
};

// Starts a write: waits out a write under way (or takes over a dead one) and
// makes the serial odd. Returns the odd serial, for seqlock_write_end.
inline uint32_t seqlock_write_begin(std::atomic<uint32_t>& serial)
{
    uint32_t seen = serial.load(std::memory_order_relaxed);
    Seqlock_patience patience;
    bool dead = false;
    for (;;) {
        if ((seen & 1) == 0 || dead) {
            // From even to odd; a dead write's odd serial moves on by two, so
            // a reader that saw it odd still sees it move, and of two takers
            // only one wins.
            const uint32_t under_way = seen + ((seen & 1) != 0 ? 2 : 1);
            if (serial.compare_exchange_weak(seen, under_way, std::memory_order_relaxed)) {
                std::atomic_thread_fence(std::memory_order_release);
                return under_way;
            }
            continue;
        }
        sched_yield();
        const uint32_t waited_on = seen;
        dead = patience.over();
        seen = serial.load(std::memory_order_relaxed);
        // Another write began meanwhile: its writer is alive, wait for it afresh.
        if (seen != waited_on) {
            patience = Seqlock_patience();
            dead = false;
        }
    }
}

// Ends the write begun at `under_way`: the serial even and moved on, and
// every sleeper on it woken.
inline void seqlock_write_end(std::atomic<uint32_t>& serial, uint32_t under_way)
{
    serial.store(under_way + 1, std::memory_order_release);
    futex_wake_all(&serial);
}

// One look: `read` copies the fields; true, with the serial it was taken at
// in `seen`, when no write was under way or began meanwhile.
template <class Read>
inline bool seqlock_try_read(const std::atomic<uint32_t>& serial, Read&& read, uint32_t& seen)
{
    const uint32_t before = serial.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    read();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (serial.load(std::memory_order_relaxed) != before) return false;
    seen = before;
    return true;
}

// Looks until a copy is whole, yielding while a write is under way; after
// `seqlock_patience_ns` of looking the last copy is taken as it is. Returns the
// serial the copy was taken at (what a sleeper on the serial waits past).
template <class Read>
inline uint32_t seqlock_read(const std::atomic<uint32_t>& serial, Read&& read)
{
    uint32_t seen = 0;
    Seqlock_patience patience;
    uint32_t waited_on = serial.load(std::memory_order_relaxed);
    for (;;) {
        if (seqlock_try_read(serial, read, seen)) return seen;
        sched_yield();
        // A serial that moves belongs to a live writer: only one that stays
        // odd and still for the whole patience is a killed writer's.
        const uint32_t now = serial.load(std::memory_order_relaxed);
        if (now != waited_on) {
            waited_on = now;
            patience = Seqlock_patience();
        } else if (patience.over()) {
            break;
        }
    }
    read();
    return serial.load(std::memory_order_acquire);
}
