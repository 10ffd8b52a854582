// The PC services: video BIOS and VGA registers, the keyboard BIOS and its
// ring, the speaker, and time (real or virtual) with its waits.
#include "platform/machine/pc.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/machine/font.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/program_exit.h"

// The extended key's scan code that the next read_key returns (0: none),
// kept per program as the DOS runtime kept it.
static uint8_t pending_scan = 0;
// Real clock: machine time that empty keyboard polls have used up ahead of the clock.
static int64_t poll_debt_until_us = 0;
// Real clock: machine time of the first of a run of empty keyboard polls
// with no other wait between them (-1: no such run).
static int64_t idle_polls_since_us = -1;

static Machine& m() { return *machine(); }

static int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static uint16_t bda_word(int off) {
    return static_cast<uint16_t>(m().bios[off] | (m().bios[off + 1] << 8));
}
static void set_bda_word(int off, uint16_t v) {
    m().bios[off] = static_cast<uint8_t>(v & 0xFF);
    m().bios[off + 1] = static_cast<uint8_t>(v >> 8);
}

// --- Standard palettes -------------------------------------------------------

// The VGA BIOS's 256-colour default: 16 EGA colours, a 16-step grey ramp,
// nine rings of 24 hues (three intensities x three saturations), black.
static void standard_vga_palette(uint8_t* p) {
    static const uint8_t ega[16][3] = {
        {0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each ring walks five levels from low to high: {low, a, b, c, high}.
    static const uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = ega[i][c];
    for (int i = 0; i < 16; ++i) p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] = grey[i];
    for (int ring = 0; ring < 9; ++ring) {
        const uint8_t* l = levels[ring];
        uint8_t lo = l[0], hi = l[4];
        // blue -> magenta -> red -> yellow -> green -> cyan -> back to blue
        uint8_t hues[24][3];
        for (int k = 0; k < 4; ++k) {
            const uint8_t up = l[k], down = l[4 - k];
            hues[k][0] = up, hues[k][1] = lo, hues[k][2] = hi;            // red rises
            hues[4 + k][0] = hi, hues[4 + k][1] = lo, hues[4 + k][2] = down;  // blue falls
            hues[8 + k][0] = hi, hues[8 + k][1] = up, hues[8 + k][2] = lo;    // green rises
            hues[12 + k][0] = down, hues[12 + k][1] = hi, hues[12 + k][2] = lo;  // red falls
            hues[16 + k][0] = lo, hues[16 + k][1] = hi, hues[16 + k][2] = up;    // blue rises
            hues[20 + k][0] = lo, hues[20 + k][1] = down, hues[20 + k][2] = hi;  // green falls
        }
        for (int h = 0; h < 24; ++h)
            for (int c = 0; c < 3; ++c) p[(32 + ring * 24 + h) * 3 + c] = hues[h][c];
    }
    for (int i = 248; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = 0;
}

// Text modes: the 64 colours of the EGA's rgbRGB bits in DAC entries 0-63.
static void standard_text_palette(uint8_t* p) {
    std::memset(p, 0, 768);
    for (int i = 0; i < 64; ++i) {
        p[i * 3 + 0] = static_cast<uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1));
        p[i * 3 + 1] = static_cast<uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1));
        p[i * 3 + 2] = static_cast<uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1));
    }
}

// --- Video -------------------------------------------------------------------

void set_video_mode(uint8_t mode) {
    Machine& mc = m();
    mode &= 0x7F;
    static const uint8_t text_map[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    if (mode == 0x13) {
        std::memset(mc.vram, 0, sizeof mc.vram);
        standard_vga_palette(mc.dac);
        for (int i = 0; i < 16; ++i) mc.attr_map[i] = static_cast<uint8_t>(i);
        mc.bios[bda_video_mode] = 0x13;
        set_bda_word(bda_columns, 40);
    } else if (mode <= 3 || mode == 7) {
        for (size_t i = 0; i < sizeof mc.text; i += 2) {
            mc.text[i] = ' ';
            mc.text[i + 1] = 0x07;
        }
        standard_text_palette(mc.dac);
        std::memcpy(mc.attr_map, text_map, sizeof text_map);
        mc.bios[bda_video_mode] = mode;
        set_bda_word(bda_columns, mode <= 1 ? 40 : 80);
    } else {
        return;  // modes this PC does not have leave everything as it was
    }
    mc.map_mask = 0x0F;
    mc.bios[bda_rows_minus_one] = 24;
    mc.bios[bda_active_page] = 0;
    for (int page = 0; page < 8; ++page) set_bda_word(bda_cursor_pos + 2 * page, 0);
    mc.bios[bda_cursor_start] = 6;
    mc.bios[bda_cursor_end] = 7;
    mc.frame_serial.fetch_add(1);
}

uint8_t video_mode() { return m().bios[bda_video_mode]; }
int text_columns() { return bda_word(bda_columns) == 40 ? 40 : 80; }
uint8_t* text_memory() { return m().text; }
uint8_t* frame_buffer() { return m().vram; }

void vga_store(uint16_t offset, uint8_t value) {
    if (m().map_mask & (1u << (offset & 3))) m().vram[offset] = value;
}
uint8_t vga_load(uint16_t offset) { return m().vram[offset]; }

void dac_write(int first, int count, const uint8_t* rgb) {
    Machine& mc = m();
    int index = (first & 0xFF) * 3;
    for (int i = 0; i < count * 3; ++i) {
        mc.dac[index] = rgb[i] & 63;
        index = (index + 1) % 768;
    }
    mc.frame_serial.fetch_add(1);
}

void dac_read(int first, int count, uint8_t* rgb) {
    int index = (first & 0xFF) * 3;
    for (int i = 0; i < count * 3; ++i) {
        rgb[i] = m().dac[index] & 63;
        index = (index + 1) % 768;
    }
}

void dac_write_entry(int index, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rgb[3] = {r, g, b};
    dac_write(index, 1, rgb);
}

// Retrace k begins at k/70 s and lasts retrace_us (the vertical blank).
constexpr int64_t retrace_us = 1000;
static int64_t retrace_start(int64_t k) { return k * 1000000 / 70; }
static int64_t retrace_index(int64_t t) {
    int64_t k = t * 70 / 1000000;
    while (retrace_start(k + 1) <= t) ++k;
    return k;
}

bool in_retrace() {
    int64_t t = machine_time_us();
    return t - retrace_start(retrace_index(t)) < retrace_us;
}

void wait_retrace_end() {
    int64_t t = machine_time_us();
    int64_t k = retrace_index(t);
    int64_t end = retrace_start(k) + retrace_us;
    if (t >= end) end = retrace_start(k + 1) + retrace_us;
    wait_until_us(end);
}

void wait_retrace_start() {
    int64_t t = machine_time_us();
    wait_until_us(retrace_start(retrace_index(t) + 1));
}

void wait_outside_retrace() {
    int64_t t = machine_time_us();
    int64_t end = retrace_start(retrace_index(t)) + retrace_us;
    if (t < end) wait_until_us(end);
}

void set_map_mask(uint8_t mask) { m().map_mask = mask & 0x0F; }

void set_cursor_shape(uint8_t start, uint8_t end) {
    m().bios[bda_cursor_start] = start;
    m().bios[bda_cursor_end] = end;
}

void bios_set_cursor(int column, int row) {
    m().bios[bda_cursor_pos] = static_cast<uint8_t>(column);
    m().bios[bda_cursor_pos + 1] = static_cast<uint8_t>(row);
}
int bios_cursor_column() { return m().bios[bda_cursor_pos]; }
int bios_cursor_row() { return m().bios[bda_cursor_pos + 1]; }

// One text-cell-sized block of the screen, in text memory or as 8x8 pixels.
static void fill_cell(int row, int col, uint8_t attribute) {
    if (video_mode() == 0x13) {
        for (int y = 0; y < 8; ++y) std::memset(&m().vram[(row * 8 + y) * 320 + col * 8], attribute, 8);
    } else {
        uint8_t* cell = &m().text[(row * text_columns() + col) * 2];
        cell[0] = ' ';
        cell[1] = attribute;
    }
}
static void copy_cell(int to_row, int from_row, int col) {
    if (video_mode() == 0x13) {
        for (int y = 0; y < 8; ++y)
            std::memcpy(&m().vram[(to_row * 8 + y) * 320 + col * 8], &m().vram[(from_row * 8 + y) * 320 + col * 8], 8);
    } else {
        int cols = text_columns();
        std::memcpy(&m().text[(to_row * cols + col) * 2], &m().text[(from_row * cols + col) * 2], 2);
    }
}

void bios_scroll(bool down, int top, int left, int bottom, int right, int lines, uint8_t attribute) {
    const int cols = text_columns(), rows = 25;
    if (right >= cols) right = cols - 1;
    if (bottom >= rows) bottom = rows - 1;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    for (int i = 0; i < height; ++i) {
        int row = down ? bottom - i : top + i;
        int from = down ? row - lines : row + lines;
        bool inside = down ? from >= top : from <= bottom;
        for (int col = left; col <= right; ++col) {
            if (inside)
                copy_cell(row, from, col);
            else
                fill_cell(row, col, attribute);
        }
    }
}

void bios_write_char(uint8_t ch, uint8_t attribute) {
    const int col = bios_cursor_column(), row = bios_cursor_row();
    if (video_mode() == 0x13) {
        const unsigned char* glyph = &font_8x8[ch * 8];
        for (int y = 0; y < 8; ++y) {
            uint16_t off = static_cast<uint16_t>(row * 2560 + col * 8 + y * 320);
            for (int x = 0; x < 8; ++x)
                m().vram[static_cast<uint16_t>(off + x)] = (glyph[y] & (0x80 >> x)) ? attribute : 0;
        }
        return;
    }
    const int cols = text_columns();
    if (col >= cols || row >= 25) return;
    uint8_t* cell = &m().text[(row * cols + col) * 2];
    cell[0] = ch;
    cell[1] = attribute;
}

// --- Keyboard ring -----------------------------------------------------------

static long futex(std::atomic<uint32_t>* word, int op, uint32_t val, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, val, timeout, nullptr, 0);
}

// Takes the ring's lock. A holder that died while it held the lock leaves it
// to us marked so: the ring words are then checked and repaired like any
// others. Waits in slices, so a holder that is stopped cannot keep a program
// from ending when the host asks; false then, and the ring is not touched.
static bool ring_lock() {
    pthread_mutex_t* lock = &m().ring_lock;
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
static void ring_unlock() { pthread_mutex_unlock(&m().ring_lock); }

void ring_lock_init(Machine& mc) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mc.ring_lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

void ring_notify() {
    m().key_event.fetch_add(1);
    futex(&m().key_event, FUTEX_WAKE, INT_MAX, nullptr);
}

// A program may have left the ring words in any state: a ring that does not
// lie inside the data segment in whole entries is set back to the power-on
// ring (its keys are lost), so nothing is ever read or written outside it.
static void ring_sanitise() {
    uint16_t start = bda_word(bda_kbd_start), end = bda_word(bda_kbd_end);
    uint16_t head = bda_word(bda_kbd_head), tail = bda_word(bda_kbd_tail);
    bool ok = start < end && end <= 256 && end - start >= 4 && (end - start) % 2 == 0 && head >= start &&
              head < end && tail >= start && tail < end && (head - start) % 2 == 0 && (tail - start) % 2 == 0;
    if (!ok) {
        set_bda_word(bda_kbd_start, 0x1E);
        set_bda_word(bda_kbd_end, 0x3E);
        set_bda_word(bda_kbd_head, 0x1E);
        set_bda_word(bda_kbd_tail, 0x1E);
    }
}

bool ring_put(uint16_t entry) {
    if (!ring_lock()) return false;
    ring_sanitise();
    uint16_t head = bda_word(bda_kbd_head), tail = bda_word(bda_kbd_tail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next == bda_word(bda_kbd_end)) next = bda_word(bda_kbd_start);
    bool stored = next != head;
    if (stored) {
        set_bda_word(tail, entry);
        set_bda_word(bda_kbd_tail, next);
    }
    ring_unlock();
    if (stored) ring_notify();
    return stored;
}

// Takes the entry at the head when `want` accepts it (null: any).
static bool ring_take(uint16_t& entry, const uint16_t* want) {
    if (!ring_lock()) return false;
    ring_sanitise();
    uint16_t head = bda_word(bda_kbd_head);
    bool got = head != bda_word(bda_kbd_tail) && (!want || bda_word(head) == *want);
    if (got) {
        entry = bda_word(head);
        uint16_t next = static_cast<uint16_t>(head + 2);
        if (next == bda_word(bda_kbd_end)) next = bda_word(bda_kbd_start);
        set_bda_word(bda_kbd_head, next);
    }
    ring_unlock();
    return got;
}

bool ring_get(uint16_t& entry) { return ring_take(entry, nullptr); }

bool ring_take_if(uint16_t entry) {
    // Output asks before every character, and the ring is nearly always
    // empty then: a look at the two words without the lock answers that.
    auto peek = [](int off) { return std::atomic_ref<uint8_t>(m().bios[off]).load(std::memory_order_relaxed); };
    if (peek(bda_kbd_head) == peek(bda_kbd_tail) && peek(bda_kbd_head + 1) == peek(bda_kbd_tail + 1)) return false;
    uint16_t got = 0;
    return ring_take(got, &entry);
}

bool ring_empty() {
    if (!ring_lock()) return true;
    ring_sanitise();
    bool empty = bda_word(bda_kbd_head) == bda_word(bda_kbd_tail);
    ring_unlock();
    return empty;
}

// --- Keyboard BIOS -----------------------------------------------------------

constexpr int64_t poll_cost_us = 10;

static void end_for_script() {
    pc_end_all(124, "pc: the key script is used up while a program waits for a key (headless)");
}

// An empty poll: costs machine time so polling loops move time on and do
// not burn a core on the real clock.
// After this long of nothing but empty polls, a poll sleeps until a key
// comes or a retrace passes: a program that only waits for a key then costs
// next to nothing, and still sees the key at once.
constexpr int64_t idle_polls_us = 50000;

static void charge_poll() {
    Machine& mc = m();
    if (mc.clock_mode == Clock_mode::virtual_time) {
        wait_until_us(machine_time_us() + poll_cost_us);
        return;
    }
    int64_t now = machine_time_us();
    int64_t since = idle_polls_since_us < 0 ? now : idle_polls_since_us;
    if (now - since >= idle_polls_us) {
        int64_t sleep_us = 1000000 / 70;
        int64_t hold = mc.script_hold_until_us.load();
        if (hold >= 0 && hold - now < sleep_us) sleep_us = hold > now ? hold - now : 0;
        if (mc.timeout_us > 0 && mc.timeout_us - now < sleep_us) sleep_us = mc.timeout_us > now ? mc.timeout_us - now : 0;
        timespec ts{0, static_cast<long>(sleep_us) * 1000};
        futex(&mc.key_event, FUTEX_WAIT, mc.key_event.load(), &ts);
        if (mc.timeout_us > 0 && machine_time_us() >= mc.timeout_us) wait_until_us(machine_time_us() + 1);
        pc_check_quit();
        idle_polls_since_us = since;
        return;
    }
    if (poll_debt_until_us < now) poll_debt_until_us = now;
    poll_debt_until_us += poll_cost_us;
    if (poll_debt_until_us - now > 2000) wait_until_us(poll_debt_until_us);
    idle_polls_since_us = since;  // the poll's own wait does not end the run
}

// What running the key script came to.
enum class Script_feed { fed, holding, idle, exhausted };

// Runs the key script as far as it goes at this moment: waits that are
// over, shots that are due, and one key when the ring is empty and the
// program looks at the keyboard. `hold_until_us` receives the end of a wait
// in progress. Called only while the ring is empty.
static Script_feed run_script(bool looking, long long& hold_until_us) {
    for (;;) {
        Script_step step = keyscript_next(machine_time_us(), looking);
        switch (step.kind) {
            case Script_step_kind::used_up:
                return Script_feed::exhausted;
            case Script_step_kind::idle:
                return Script_feed::idle;
            case Script_step_kind::hold:
                hold_until_us = step.until_us;
                return Script_feed::holding;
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
static bool ring_ready_for_poll() {
    pc_check_quit();
    if (!ring_empty()) return true;
    long long hold = 0;
    switch (run_script(true, hold)) {
        case Script_feed::fed:
            return !ring_empty();
        case Script_feed::holding:
        case Script_feed::idle:
            return false;
        case Script_feed::exhausted:
            if (m().display == Display_kind::headless) end_for_script();
            return false;
    }
    return false;
}

bool bios_key_waiting() {
    bool ready = ring_ready_for_poll();
    if (ready)
        idle_polls_since_us = -1;
    else
        charge_poll();
    return ready;
}

bool key_pressed() {
    if (pending_scan != 0) return true;
    return bios_key_waiting();
}

uint16_t bios_read_key() {
    Machine& mc = m();
    for (;;) {
        pc_check_quit();
        uint32_t seen = mc.key_event.load();
        uint16_t entry = 0;
        if (ring_get(entry)) return entry;
        long long hold = 0;
        Script_feed feed = run_script(true, hold);
        if (feed == Script_feed::fed) continue;
        if (feed == Script_feed::exhausted && mc.display == Display_kind::headless) end_for_script();
        if (mc.clock_mode == Clock_mode::virtual_time) {
            if (feed == Script_feed::holding) {
                wait_until_us(hold);
                continue;
            }
        }
        // Sleep until a key arrives (or the script's wait ends), waking now
        // and then to see whether the host wants everyone to end.
        int64_t slice_us = 100000;
        if (feed == Script_feed::holding) {
            int64_t left = hold - machine_time_us();
            if (left <= 0) continue;
            if (left < slice_us) slice_us = left;
        }
        if (mc.clock_mode == Clock_mode::virtual_time) {
            // A person types on after the script; machine time stands still meanwhile.
            slice_us = 100000;
        }
        timespec ts{static_cast<time_t>(slice_us / 1000000), static_cast<long>(slice_us % 1000000) * 1000};
        futex(&mc.key_event, FUTEX_WAIT, seen, &ts);
        if (mc.timeout_us > 0 && machine_time_us() >= mc.timeout_us) wait_until_us(machine_time_us() + 1);
    }
}

uint8_t read_key() {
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

// --- Speaker -------------------------------------------------------------------

// Room for the recorder: it replays every change, so on a fast virtual clock
// the program waits for it (at most 2 s of real time) instead of
// overwriting changes it has not read yet.
static void wait_for_speaker_recorder(Machine& mc, uint32_t n) {
    for (int tries = 0; tries < 4000 && mc.speaker_recorder.load() != 0 &&
                        n - mc.speaker_log_read.load() >= static_cast<uint32_t>(speaker_log_size);
         ++tries) {
        timespec ts{0, 500000};
        nanosleep(&ts, nullptr);
    }
}

static void log_speaker() {
    Machine& mc = m();
    uint32_t n = mc.speaker_log_count.load();
    wait_for_speaker_recorder(mc, n);
    Speaker_event& e = mc.speaker_log[n % speaker_log_size];
    e.time_us = machine_time_us();
    e.divisor = mc.timer_divisor;
    e.gate = mc.speaker_gate;
    mc.speaker_log_count.store(n + 1);
    mc.speaker_serial++;
}

void speaker_tone(unsigned hz) {
    if (hz <= 18) return;
    m().timer_divisor = static_cast<uint16_t>(1193181u / hz);
    m().speaker_gate |= 3;
    log_speaker();
}

void speaker_off() {
    m().speaker_gate &= static_cast<uint8_t>(~3u);
    log_speaker();
}

// --- Time ----------------------------------------------------------------------

int64_t machine_time_us() {
    Machine& mc = m();
    if (mc.clock_mode == Clock_mode::virtual_time) return mc.virtual_us.load();
    return (monotonic_ns() - mc.real_epoch_ns) / 1000;
}

// The clock's own wait: sleeps (real clock) or jumps (virtual clock) to the
// moment, and ends every program at the time limit.
static void clock_wait_until(int64_t when_us) {
    Machine& mc = m();
    pc_check_quit();
    bool over = mc.timeout_us > 0 && when_us > mc.timeout_us;
    int64_t target = over ? mc.timeout_us : when_us;
    if (mc.clock_mode == Clock_mode::virtual_time) {
        int64_t now = mc.virtual_us.load();
        while (now < target && !mc.virtual_us.compare_exchange_weak(now, target)) {
        }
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

// A program's wait lets the key script's clock run meanwhile: while the ring
// is empty its waits hold by machine time and the shots after them are
// taken at their moment, so a phase that never looks at the keyboard (a
// fade, a typed tagline) can still be shot. Keys wait for a program that
// looks at the keyboard.
void wait_until_us(int64_t when_us) {
    idle_polls_since_us = -1;
    for (;;) {
        int64_t step_to = when_us;
        if (!keyscript_exhausted() && ring_empty()) {
            long long hold = 0;
            if (run_script(false, hold) == Script_feed::holding && hold < step_to) step_to = hold;
        }
        clock_wait_until(step_to);
        if (step_to >= when_us) return;
    }
}

void delay_ms(unsigned ms) { wait_until_us(machine_time_us() + static_cast<int64_t>(ms) * 1000); }
void bios_wait_us(uint32_t us) { wait_until_us(machine_time_us() + us); }
void pace_frame() { wait_retrace_start(); }

uint32_t time_of_day_centis() {
    if (m().clock_mode == Clock_mode::virtual_time)
        return static_cast<uint32_t>((machine_time_us() / 10000) % 8640000);
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 +
                                 ts.tv_nsec / 10000000);
}

// --- Ending --------------------------------------------------------------------

void pc_exit(int code) { throw Program_exit{code}; }

void pc_end_all(int code, const char* message) {
    uint32_t expected = 0;
    if (machine() && m().quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(code) + 1)) {
        if (message && *message) std::fprintf(stderr, "%s\n", message);
        ring_notify();
    }
    throw Program_exit{code};
}

bool pc_quit_requested() { return machine() && m().quit_code.load() != 0; }

// The host process of this machine, opened once as a pidfd so a new process
// that happens to get its number later is not taken for it (-1: not yet, -2:
// no pidfd on this host, -3: this process is the host).
static int host_fd = -1;
// Monotonic time of the next look at the host: looking costs a system call,
// and the waits that ask come many thousand times a second.
static int64_t next_host_look_ns = 0;

bool pc_host_gone() {
    if (!machine() || host_fd == -3) return false;
    const pid_t host = m().host_pid;
    if (host <= 0 || host == getpid()) {
        host_fd = -3;
        return false;
    }
    const int64_t now = monotonic_ns();
    if (now < next_host_look_ns) return false;
    next_host_look_ns = now + 20000000;
    if (host_fd == -1) {
        long fd = syscall(SYS_pidfd_open, host, 0);
        if (fd >= 0) host_fd = static_cast<int>(fd);
        else if (errno == ESRCH) return true;
        else host_fd = -2;
    }
    if (host_fd >= 0) {
        pollfd p{host_fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    return kill(host, 0) != 0 && errno == ESRCH;
}

void pc_check_quit() {
    if (!machine()) return;
    uint32_t q = m().quit_code.load();
    if (q != 0) throw Program_exit{static_cast<int>(q - 1)};
    if (pc_host_gone()) {
        std::fprintf(stderr, "pc: the machine's host has ended: ending too\n");
        throw Program_exit{host_gone_exit_code};
    }
}
