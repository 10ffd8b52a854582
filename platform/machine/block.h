// The emulated PC's block: one plain-data record in a shared mapping,
// created by the first program (the host) and attached to by every program
// it starts. Layouts are the real ones, so code and tests read and write bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

// BIOS data segment 0040h offsets that the services keep up to date.
constexpr int bda_video_mode = 0x49;    // byte
constexpr int bda_columns = 0x4A;       // word
constexpr int bda_cursor_pos = 0x50;    // page 0: column byte, row byte (0-based)
constexpr int bda_cursor_end = 0x60;    // cursor end scan line
constexpr int bda_cursor_start = 0x61;  // cursor start scan line
constexpr int bda_active_page = 0x62;
constexpr int bda_rows_minus_one = 0x84;
constexpr int bda_kbd_head = 0x1A;   // word: offset of next entry to read
constexpr int bda_kbd_tail = 0x1C;   // word: offset of next free entry
constexpr int bda_kbd_start = 0x80;  // word: ring start (1Eh)
constexpr int bda_kbd_end = 0x82;    // word: one past the ring's last entry (3Eh)
// Where the BIOS puts the keyboard ring at power-on: 16 entries at 1Eh-3Dh.
constexpr uint16_t power_on_ring_start = 0x1E;
constexpr uint16_t power_on_ring_end = 0x3E;

constexpr int max_script_items = 8192;
constexpr int script_name_chars = 48;

enum class Clock_mode : uint32_t { real = 0, virtual_time = 1 };
enum class Display_kind : uint32_t { headless = 0, window = 1, terminal = 2, page = 3 };

// One item of a key script (PC_KEYS), parsed by the host before anything runs.
enum class Script_kind : uint32_t { key = 0, wait = 1, shot = 2, alt_code = 3 };
struct Script_item {
    Script_kind kind;
    uint32_t value;                // key: BIOS entry (scan<<8 | char); wait: ms; alt_code: 1-255
    char name[script_name_chars];  // shot name
};

// The credits of the file being viewed, from its SAUCE record (sauce.h):
// code page 437 text without control bytes, each NUL-terminated, all empty
// when there are none.
constexpr int credits_title_chars = 35;
constexpr int credits_name_chars = 20;
struct Credits {
    char title[credits_title_chars + 1];
    char author[credits_name_chars + 1];
    char group[credits_name_chars + 1];
};

// One change of the speaker, logged with its machine time so the audio side
// (a device or a WAV file) can replay it sample-exact on either clock.
struct Speaker_event {
    int64_t time_us;
    uint16_t divisor;
    uint8_t gate;  // port 61h bits 0-1; sound only when both are set
    uint8_t pad;
};
constexpr int speaker_log_size = 4096;

// The parts of the block each owned by one module, which alone writes it
// (the host's fields by the host). Serials that others sleep on are futex
// words; the two written under a sequence lock are seqlock.h's.

// Time (clock.cpp). Machine time is microseconds since the machine was created.
struct Machine_clock {
    Clock_mode mode;
    int64_t real_epoch_ns;            // CLOCK_MONOTONIC at creation (real clock)
    std::atomic<int64_t> virtual_us;  // machine time on the virtual clock
    int64_t timeout_us;               // PC_TIMEOUT, 0 = none
    // The real clock's pace: from host moment pace_since_ns on, machine time
    // is pace_base_us + pace_factor x the host time since then. Only the host
    // changes it (fast-forward), under the sequence lock of `serial`; the
    // clock's waits sleep on the serial, so a change of pace wakes them.
    std::atomic<uint32_t> serial;
    std::atomic<uint32_t> pace_factor;  // 1: real pace
    std::atomic<int64_t> pace_since_ns;
    std::atomic<int64_t> pace_base_us;
};

// Timer channel 2 and the speaker gate (speaker.cpp), and the log of their
// changes that the audio side replays.
struct Machine_speaker {
    uint8_t gate;                         // port 61h bits 0-1
    uint16_t timer_divisor;               // PIT channel 2 divisor
    uint32_t serial;                      // bumped on every speaker change (for the audio side)
    std::atomic<uint32_t> log_count;      // events ever written
    std::atomic<uint32_t> log_read;       // events a recorder has replayed
    std::atomic<uint32_t> recorder;       // 1 while a recorder (WAV) follows the log
    Speaker_event log[speaker_log_size];  // entry n at n % size
};

// A recording by machine time (virtual clock; the host's recorder): while
// `active` is 1, a wait that would pass frame_us stops there until the host
// has taken that frame and moved frame_us on. Both sides bump `serial` and
// sleep on it.
struct Machine_record {
    std::atomic<uint32_t> active;
    std::atomic<int64_t> frame_us;
    std::atomic<uint32_t> serial;
};

// Keyboard ring (keyboard.cpp): two writers (host typing, programs
// stuffing). A robust process-shared mutex, so a program killed while it
// holds the lock hands it to the next taker instead of stopping every keyboard.
struct Machine_keyboard {
    pthread_mutex_t ring_lock;
    std::atomic<uint32_t> key_event;  // futex word: bumped when a key is put in the ring
};

// What the host sets up and watches.
struct Machine_host {
    Display_kind display;
    std::atomic<uint32_t> quit_code;     // 0 = running; else exit code + 1 to end every program
    std::atomic<uint32_t> frame_serial;  // bumped on every change the front end should redraw
    int32_t pid;
    char shots_dir[1024];
};

// Credits of the file a program has open for reading (sauce.cpp), written
// by that program (a child too) under the sequence lock of `serial` and read
// by the host's window and terminal; the bytes are relaxed atomics.
struct Machine_credits {
    std::atomic<uint32_t> serial;
    std::atomic<uint64_t> owner;  // who set them (process, open); 0 = nobody
    Credits text;
};

// Key script and its position (keyscript.cpp), shared so a child is fed from it too.
struct Machine_script {
    uint32_t count;
    std::atomic<uint32_t> pos;
    std::atomic<int64_t> hold_until_us;  // -1: no wait in progress
    std::atomic<uint32_t> timed;         // 1: shots run by machine time (no key since the last wait)
    Script_item items[max_script_items];
};

// The folder whose scratch file a viewer of the machine holds locked
// (viewer/commands.cpp): a viewer that a program of the machine starts in
// that folder meanwhile borrows the file, while the holder waits for it,
// instead of refusing to run. The folder, not the file: in the page each
// program has a copy of the folder of its own, whose files are new ones.
struct Machine_scratch {
    std::atomic<uint32_t> serial;  // the record's sequence lock (seqlock.h)
    std::atomic<int32_t> holder;   // process id of the viewer holding it; 0 = none
    std::atomic<uint64_t> device;  // the folder's
    std::atomic<uint64_t> inode;
};

struct Machine {
    uint32_t magic;
    uint32_t version;

    // The PC's own memories, in their real layouts.
    uint8_t vram[65536];   // segment A000: mode 13h frame buffer (64000 shown)
    uint8_t text[32768];   // segment B800 (B000 in mode 7): character, attribute
    uint8_t bios[256];     // segment 0040: BIOS data area
    uint8_t dac[768];      // 256 x (r, g, b), 6 bits each
    uint8_t attr_map[16];  // attribute controller: colour 0-15 -> DAC entry
    uint8_t map_mask;      // sequencer map mask, low 4 bits used

    Machine_speaker speaker;
    Machine_clock clock;
    Machine_record record;
    Machine_keyboard keyboard;
    Machine_host host;
    Machine_credits credits;
    Machine_scratch scratch;
    Machine_script script;
};

constexpr uint32_t machine_magic = 0x56505043;  // "CPPV"
constexpr uint32_t machine_version = 9;

// The machine this process works on: set only through machine_use. Visible
// here because every character written reaches it through machine().
extern Machine* current_machine;

// The machine of this process; null before machine_create/machine_attach.
inline Machine* machine() { return current_machine; }
// Makes `m` the machine of this process (the lifecycle in machine.cpp does this).
void machine_use(Machine* m);

// A word of the BIOS data area, low byte first.
inline uint16_t bda_get_word(const Machine& m, int offset)
{
    return static_cast<uint16_t>(m.bios[offset] | (m.bios[offset + 1] << 8));
}
inline void bda_put_word(Machine& m, int offset, uint16_t value)
{
    m.bios[offset] = static_cast<uint8_t>(value & 0xFF);
    m.bios[offset + 1] = static_cast<uint8_t>(value >> 8);
}
// The same on this process's machine.
inline uint16_t bda_get_word(int offset) { return bda_get_word(*machine(), offset); }
inline void bda_put_word(int offset, uint16_t value) { bda_put_word(*machine(), offset, value); }
