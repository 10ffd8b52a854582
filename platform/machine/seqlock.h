// A sequence lock over a few fields of the shared block, for a record that
// one writer at a time changes and any process reads without a lock: the
// serial is odd while a write is under way and moves on with every write, so
// a copy taken between two looks at the same even serial is whole. The
// serial lives in the mapping: plain atomics and a futex word, so a write's
// end wakes whoever sleeps on it (the clock's waits), in any process.
// The fields themselves are atomics (or relaxed atomic bytes, relaxed.h).
//
// A writer killed in the middle of a write leaves the serial odd for good.
// Nobody waits on it for long: after `seqlock_patience` looks the next
// writer takes the write over and ends it, and a reader that must have an
// answer takes the fields as they stand.
#pragma once

#include <atomic>
#include <cstdint>
#include <sched.h>

#include "platform/machine/futex.h"

// Looks at an odd serial before it is taken for a killed writer's: a write
// takes a few instructions, so a live one is long over by then.
constexpr int seqlock_patience = 10000;

// Starts a write: waits out a write under way (or takes over a dead one) and
// makes the serial odd. Returns the odd serial, for seqlock_write_end.
inline uint32_t seqlock_write_begin(std::atomic<uint32_t>& serial)
{
    uint32_t seen = serial.load(std::memory_order_relaxed);
    for (int looks = 0;; ++looks) {
        const bool dead = (seen & 1) != 0 && looks >= seqlock_patience;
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
        seen = serial.load(std::memory_order_relaxed);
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
// `seqlock_patience` looks the last copy is taken as it is. Returns the
// serial the copy was taken at (what a sleeper on the serial waits past).
template <class Read>
inline uint32_t seqlock_read(const std::atomic<uint32_t>& serial, Read&& read)
{
    uint32_t seen = 0;
    for (int looks = 1; looks < seqlock_patience; ++looks) {
        if (seqlock_try_read(serial, read, seen)) return seen;
        sched_yield();
    }
    read();
    return serial.load(std::memory_order_acquire);
}
