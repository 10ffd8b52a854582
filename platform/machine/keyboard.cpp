// The keyboard: the BIOS ring in the data segment, the one module that
// reads and writes it, the keyboard BIOS calls over it, and the key
// script's steps carried out.
#include "platform/machine/keyboard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>

#include "platform/machine/block.h"
#include "platform/machine/clock.h"
#include "platform/machine/ending.h"
#include "platform/machine/floor.h"
#include "platform/machine/futex.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/retrace.h"

// The extended key's scan code that the next read_key returns (0: none),
// kept per program as the DOS runtime kept it.
static uint8_t pending_scan = 0;
// Real clock: machine time that empty keyboard polls have used up ahead of the clock.
static int64_t poll_debt_until_us = 0;
// Real clock: machine time of the first of a run of empty keyboard polls
// with no other wait between them (-1: no such run).
static int64_t idle_polls_since_us = -1;

static Machine& m() { return *machine(); }

// --- The ring ------------------------------------------------------------------

// Takes the ring's lock. A holder that died while it held the lock leaves it
// to us marked so: the ring words are then checked and repaired like any
// others. Waits in slices, so a holder that is stopped cannot keep a program
// from ending when the host asks; false then, and the ring is not touched.
static bool ring_lock()
{
    pthread_mutex_t* lock = &m().keyboard.ring_lock;
    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100000000;
        if (until.tv_nsec >= 1000000000) until.tv_sec += 1, until.tv_nsec -= 1000000000;
        int r = pthread_mutex_timedlock(lock, &until);
        if (r == 0) return true;
        if (r == EOWNERDEAD) {
            pthread_mutex_consistent(lock);
            return true;
        }
        if (r != ETIMEDOUT || pc_quit_requested() || pc_host_gone()) return false;
    }
}
static void ring_unlock() { pthread_mutex_unlock(&m().keyboard.ring_lock); }

// The empty ring where the BIOS puts it.
static void ring_words_power_on(Machine& mc)
{
    bda_put_word(mc, bda_kbd_start, power_on_ring_start);
    bda_put_word(mc, bda_kbd_end, power_on_ring_end);
    bda_put_word(mc, bda_kbd_head, power_on_ring_start);
    bda_put_word(mc, bda_kbd_tail, power_on_ring_start);
}

void ring_power_on(Machine& mc)
{
    ring_words_power_on(mc);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    floor_ring_lock_attributes(attr);
    pthread_mutex_init(&mc.keyboard.ring_lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

void ring_notify() { pc_wake_waiters(); }

// A program may have left the ring words in any state: a ring that does not
// lie inside the data segment in whole entries is set back to the power-on
// ring (its keys are lost), so nothing is ever read or written outside it.
static void ring_sanitise()
{
    uint16_t start = bda_get_word(bda_kbd_start), end = bda_get_word(bda_kbd_end);
    uint16_t head = bda_get_word(bda_kbd_head), tail = bda_get_word(bda_kbd_tail);
    bool ok = start < end && end <= 256 && end - start >= 4 && (end - start) % 2 == 0 && head >= start &&
              head < end && tail >= start && tail < end && (head - start) % 2 == 0 && (tail - start) % 2 == 0;
    if (!ok) ring_words_power_on(m());
}

bool ring_put(uint16_t entry)
{
    if (!ring_lock()) return false;
    ring_sanitise();
    uint16_t head = bda_get_word(bda_kbd_head), tail = bda_get_word(bda_kbd_tail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next == bda_get_word(bda_kbd_end)) next = bda_get_word(bda_kbd_start);
    bool stored = next != head;
    if (stored) {
        bda_put_word(tail, entry);
        bda_put_word(bda_kbd_tail, next);
    }
    ring_unlock();
    if (stored) ring_notify();
    return stored;
}

// Takes the entry at the head when `want` accepts it (null: any).
static bool ring_take(uint16_t& entry, const uint16_t* want)
{
    if (!ring_lock()) return false;
    ring_sanitise();
    uint16_t head = bda_get_word(bda_kbd_head);
    bool got = head != bda_get_word(bda_kbd_tail) && (!want || bda_get_word(head) == *want);
    if (got) {
        entry = bda_get_word(head);
        uint16_t next = static_cast<uint16_t>(head + 2);
        if (next == bda_get_word(bda_kbd_end)) next = bda_get_word(bda_kbd_start);
        bda_put_word(bda_kbd_head, next);
    }
    ring_unlock();
    return got;
}

bool ring_get(uint16_t& entry) { return ring_take(entry, nullptr); }

bool ring_take_if(uint16_t entry)
{
    if (!ring_may_hold_entry()) return false;
    uint16_t got = 0;
    return ring_take(got, &entry);
}

bool ring_empty()
{
    if (!ring_lock()) return true;
    ring_sanitise();
    bool empty = bda_get_word(bda_kbd_head) == bda_get_word(bda_kbd_tail);
    ring_unlock();
    return empty;
}

// --- Keyboard BIOS ---------------------------------------------------------------

constexpr int64_t poll_cost_us = 10;

void keyboard_note_wait() { idle_polls_since_us = -1; }

static void end_for_script()
{
    pc_end_all(124, "pc: the key script is used up while a program waits for a key (headless)");
}

// An empty poll costs machine time so polling loops move time on and do
// not burn a core on the real clock. After this long of nothing but empty polls, a poll sleeps until a key
// comes or a retrace passes: a program that only waits for a key then costs
// next to nothing, and still sees the key at once.
constexpr int64_t idle_polls_us = 50000;

static void charge_poll()
{
    Machine& mc = m();
    if (mc.clock.mode == Clock_mode::virtual_time) {
        clock_wait_until(machine_time_us() + poll_cost_us);
        return;
    }
    int64_t now = machine_time_us();
    int64_t since = idle_polls_since_us < 0 ? now : idle_polls_since_us;
    if (now - since >= idle_polls_us) {
        int64_t sleep_us = retrace_period_us;
        int64_t hold = mc.script.hold_until_us.load();
        if (hold >= 0 && hold - now < sleep_us) sleep_us = hold > now ? hold - now : 0;
        if (mc.clock.timeout_us > 0 && mc.clock.timeout_us - now < sleep_us)
            sleep_us = mc.clock.timeout_us > now ? mc.clock.timeout_us - now : 0;
        // The spans are machine time; fast-forward makes their sleep shorter.
        timespec ts{0, static_cast<long>(clock_host_us(sleep_us)) * 1000};
        futex_wait(&mc.keyboard.key_event, mc.keyboard.key_event.load(), &ts);
        if (mc.clock.timeout_us > 0 && machine_time_us() >= mc.clock.timeout_us)
            clock_wait_until(machine_time_us() + 1);
        pc_check_quit();
        idle_polls_since_us = since;
        return;
    }
    if (poll_debt_until_us < now) poll_debt_until_us = now;
    poll_debt_until_us += poll_cost_us;
    if (poll_debt_until_us - now > 2000) clock_wait_until(poll_debt_until_us);
    idle_polls_since_us = since;  // the poll's own wait does not end the run
}

// Runs the key script as far as it goes at this moment: waits that are
// over, shots that are due, and one key when the ring is empty and the
// program looks at the keyboard. `hold_until_us` receives the end of a wait
// in progress. Called only while the ring is empty.
Script_feed keyboard_run_script(bool looking, long long& hold_until_us)
{
    for (;;) {
        Script_step step = keyscript_next(machine_time_us(), looking);
        switch (step.kind) {
        case Script_step_kind::used_up: return Script_feed::exhausted;
        case Script_step_kind::idle: return Script_feed::idle;
        case Script_step_kind::hold: hold_until_us = step.until_us; return Script_feed::holding;
        case Script_step_kind::shot:
            if (keyscript_done(step) && keyscript_shot_hook) keyscript_shot_hook(step.name);
            continue;
        case Script_step_kind::key:
            if (ring_empty() && keyscript_done(step)) ring_put(step.entry);
            return Script_feed::fed;
        }
    }
}

// True when the ring holds a key, after giving the script its turn.
static bool ring_ready_for_poll()
{
    pc_check_quit();
    if (!ring_empty()) return true;
    long long hold = 0;
    switch (keyboard_run_script(true, hold)) {
    case Script_feed::fed: return !ring_empty();
    case Script_feed::holding:
    case Script_feed::idle: return false;
    case Script_feed::exhausted:
        if (m().host.display == Display_kind::headless) end_for_script();
        return false;
    }
    return false;
}

bool bios_key_waiting()
{
    bool ready = ring_ready_for_poll();
    if (ready)
        idle_polls_since_us = -1;
    else
        charge_poll();
    return ready;
}

bool key_pressed()
{
    if (pending_scan != 0) return true;
    return bios_key_waiting();
}

uint16_t bios_read_key()
{
    Machine& mc = m();
    for (;;) {
        pc_check_quit();
        uint32_t seen = mc.keyboard.key_event.load();
        uint16_t entry = 0;
        if (ring_get(entry)) return entry;
        long long hold = 0;
        Script_feed feed = keyboard_run_script(true, hold);
        if (feed == Script_feed::fed) continue;
        if (feed == Script_feed::exhausted && mc.host.display == Display_kind::headless) end_for_script();
        if (mc.clock.mode == Clock_mode::virtual_time) {
            if (feed == Script_feed::holding) {
                clock_wait_until(hold);
                continue;
            }
        }
        // Sleep until a key arrives (or the script's wait ends), waking now
        // and then to see whether the host wants everyone to end.
        int64_t slice_us = 100000;
        if (feed == Script_feed::holding) {
            int64_t left = clock_host_us(hold - machine_time_us());
            if (left <= 0) continue;
            if (left < slice_us) slice_us = left;
        }
        if (mc.clock.mode == Clock_mode::virtual_time) {
            // A person types on after the script; machine time stands still meanwhile.
            slice_us = 100000;
        }
        // On one thread no other process can ask for the end: the wait lasts
        // until a key, the script's hold or the time limit, and costs nothing.
        if (floor_one_thread && feed != Script_feed::holding) {
            slice_us = -1;
            if (mc.clock.timeout_us > 0 && mc.clock.mode == Clock_mode::real)
                slice_us = std::max<int64_t>(1, clock_host_us(mc.clock.timeout_us - machine_time_us()));
        }
        timespec ts{static_cast<time_t>(slice_us / 1000000), static_cast<long>(slice_us % 1000000) * 1000};
        futex_wait(&mc.keyboard.key_event, seen, slice_us < 0 ? nullptr : &ts);
        if (mc.clock.timeout_us > 0 && machine_time_us() >= mc.clock.timeout_us)
            clock_wait_until(machine_time_us() + 1);
    }
}

uint8_t read_key()
{
    if (pending_scan != 0) {
        uint8_t s = pending_scan;
        pending_scan = 0;
        return s;
    }
    uint16_t entry = bios_read_key();
    uint8_t ch = static_cast<uint8_t>(entry & 0xFF);
    if (ch == 0) pending_scan = static_cast<uint8_t>(entry >> 8);
    return ch;
}
