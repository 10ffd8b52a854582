// The machine's services on a private machine: video modes, DAC, map mask,
// the keyboard ring and BIOS, the key script, time.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/machine/dac.h"
#include "platform/machine/held_folder.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/regular_file.h"
#include "tests/unit/test_support.h"

namespace {

uint16_t bda_word(int off)
{
    return static_cast<uint16_t>(machine()->bios[off] | machine()->bios[off + 1] << 8);
}

class MachineTest : public Private_machine {
protected:
    void SetUp() override
    {
        Private_machine::SetUp();
        // A person could still type: an empty keyboard is not the end here.
        machine()->host.display = Display_kind::window;
    }
};

TEST_F(MachineTest, PowerOnIsMode3WithEmptyRing)
{
    EXPECT_EQ(video_mode(), 3);
    EXPECT_EQ(text_columns(), 80);
    EXPECT_EQ(bda_word(bda_kbd_start), 0x1E);
    EXPECT_EQ(bda_word(bda_kbd_end), 0x3E);
    EXPECT_EQ(bda_word(bda_kbd_head), bda_word(bda_kbd_tail));
    EXPECT_EQ(text_memory()[0], ' ');
    EXPECT_EQ(text_memory()[1], 0x07);
    EXPECT_EQ(text_memory()[3999], 0x07);
}

TEST_F(MachineTest, Mode13hClearsFrameBufferAndLoadsStandardPalette)
{
    frame_buffer()[100] = 9;
    set_video_mode(0x13);
    EXPECT_EQ(frame_buffer()[100], 0);
    EXPECT_EQ(text_columns(), 40);
    const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    uint8_t pal[768];
    dac_read(0, 256, pal);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pal[(16 + i) * 3], grey[i]) << i;
        EXPECT_EQ(pal[(16 + i) * 3 + 1], grey[i]) << i;
        EXPECT_EQ(pal[(16 + i) * 3 + 2], grey[i]) << i;
    }
    // A few anchors of the hue rings: blue, red, yellow, and the dark end.
    auto rgb = [&](int i) { return std::vector<int>{pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]}; };
    EXPECT_EQ(rgb(32), (std::vector<int>{0, 0, 63}));
    EXPECT_EQ(rgb(40), (std::vector<int>{63, 0, 0}));
    EXPECT_EQ(rgb(44), (std::vector<int>{63, 63, 0}));
    EXPECT_EQ(rgb(56), (std::vector<int>{31, 31, 63}));
    EXPECT_EQ(rgb(104), (std::vector<int>{0, 0, 28}));
    EXPECT_EQ(rgb(247), (std::vector<int>{11, 12, 16}));
    EXPECT_EQ(rgb(255), (std::vector<int>{0, 0, 0}));
    set_video_mode(3);
    EXPECT_EQ(text_columns(), 80);
    dac_read(0, 64, pal);
    EXPECT_EQ(rgb(20), (std::vector<int>{42, 21, 0}));  // brown, where colour 6 points
    EXPECT_EQ(machine()->attr_map[6], 20);
    EXPECT_EQ(machine()->attr_map[15], 63);
}

TEST_F(MachineTest, DacKeepsSixBits)
{
    const uint8_t rgb[6] = {64, 65, 127, 63, 0, 255};
    dac_write(10, 2, rgb);
    uint8_t back[6];
    dac_read(10, 2, back);
    const uint8_t want[6] = {0, 1, 63, 63, 0, 63};
    EXPECT_EQ(0, std::memcmp(back, want, 6));
    dac_write_entry(255, 1, 2, 3);
    dac_read(255, 1, back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[2], 3);
}

TEST_F(MachineTest, DacIndexWrapsFromTheLastEntryToTheFirst)
{
    uint8_t all[768];
    for (int i = 0; i < 768; ++i) all[i] = static_cast<uint8_t>(i % 61);
    dac_write(0, 256, all);
    // Four entries from 254: 254, 255, then 0 and 1.
    const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 72};
    dac_write(254, 4, rgb);
    uint8_t back[12];
    dac_read(254, 4, back);
    const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 72 & 63};
    EXPECT_EQ(0, std::memcmp(back, want, 12));
    uint8_t now[768];
    dac_read(0, 256, now);
    EXPECT_EQ(0, std::memcmp(now, want + 6, 6));
    EXPECT_EQ(0, std::memcmp(now + 6, all + 6, 762 - 6)) << "only entries 0, 1, 254 and 255 change";
    EXPECT_EQ(0, std::memcmp(now + 762, rgb, 6));
    // A whole palette from the middle comes round to where it started.
    dac_read(128, 256, now);
    EXPECT_EQ(now[0], all[384]);
    EXPECT_EQ(now[767], all[383]);
}

TEST_F(MachineTest, MapMaskLetsOnlyItsPlanesThrough)
{
    set_video_mode(0x13);
    set_map_mask(0x88);  // upper four bits ignored: plane 3 only
    for (uint16_t off = 0; off < 8; ++off) vga_store(off, 0xAA);
    for (uint16_t off = 0; off < 8; ++off) EXPECT_EQ(vga_load(off), off % 4 == 3 ? 0xAA : 0) << off;
    set_map_mask(0x0F);
    vga_store(0, 5);
    EXPECT_EQ(vga_load(0), 5);
}

TEST_F(MachineTest, RingHoldsFifteenKeysAndKeepsOneEntryFree)
{
    int stored = 0;
    while (ring_put(static_cast<uint16_t>(0x1E61 + stored))) ++stored;
    EXPECT_EQ(stored, 15);
    uint16_t head = bda_word(bda_kbd_head), tail = bda_word(bda_kbd_tail);
    EXPECT_EQ((tail + 2 == 0x3E ? 0x1E : tail + 2), head);
    for (int i = 0; i < 15; ++i) {
        uint16_t e = 0;
        ASSERT_TRUE(ring_get(e));
        EXPECT_EQ(e, 0x1E61 + i);
    }
    uint16_t e = 0;
    EXPECT_FALSE(ring_get(e));
    // Wrapping: the tail passes the end and comes back at the start.
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(ring_put(static_cast<uint16_t>(round)));
        ASSERT_TRUE(ring_get(e));
        EXPECT_EQ(e, round);
    }
}

TEST_F(MachineTest, CorruptRingWordsAreRepaired)
{
    machine()->bios[bda_kbd_head] = 0x21;  // odd, outside the ring's entries
    machine()->bios[bda_kbd_end] = 0x10;
    EXPECT_TRUE(ring_empty());
    EXPECT_TRUE(ring_put(0x1C0D));
    EXPECT_EQ(bda_word(bda_kbd_start), 0x1E);
    uint16_t e = 0;
    EXPECT_TRUE(ring_get(e));
    EXPECT_EQ(e, 0x1C0D);
}

TEST_F(MachineTest, ReadKeyGivesZeroThenScanCodeForExtendedKeys)
{
    ring_put(0x4800);  // Up
    ring_put(0x1E61);  // a
    EXPECT_TRUE(key_pressed());
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_pressed());  // the scan code still waits
    EXPECT_EQ(read_key(), 0x48);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_FALSE(bios_key_waiting());
}

TEST_F(MachineTest, BiosScrollMovesRowsAndFillsWithAttribute)
{
    uint8_t* t = text_memory();
    for (int row = 0; row < 25; ++row) t[row * 160] = static_cast<uint8_t>('A' + row);
    bios_scroll(false, 2, 0, 5, 9, 1, 0x1F);
    EXPECT_EQ(t[2 * 160], 'D');
    EXPECT_EQ(t[4 * 160], 'F');
    EXPECT_EQ(t[5 * 160], ' ');
    EXPECT_EQ(t[5 * 160 + 1], 0x1F);
    EXPECT_EQ(t[6 * 160], 'G');       // below the rectangle: untouched
    EXPECT_EQ(t[5 * 160 + 20], ' ');  // right of it: untouched attribute 07
    EXPECT_EQ(t[5 * 160 + 21], 0x07);
    bios_scroll(true, 2, 0, 5, 9, 1, 0x0F);
    EXPECT_EQ(t[2 * 160 + 1], 0x0F);
    EXPECT_EQ(t[3 * 160], 'D');
    bios_scroll(false, 0, 0, 24, 79, 0, 0x4E);  // 0 lines clears
    EXPECT_EQ(t[3999], 0x4E);
    EXPECT_EQ(t[0], ' ');
}

TEST_F(MachineTest, BiosWriteCharInMode13hDrawsEightByEightGlyph)
{
    set_video_mode(0x13);
    bios_set_cursor(2, 1);
    bios_write_char(0xDB, 0x1F);  // full block
    const uint8_t* fb = frame_buffer();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(fb[2560 + 16 + y * 320 + x], 0x1F);
    EXPECT_EQ(fb[2560 + 24], 0);
}

TEST_F(MachineTest, SpeakerToneIgnoresLowFrequenciesAndLogsChanges)
{
    speaker_tone(18);
    EXPECT_EQ(machine()->speaker.gate & 3, 0);
    EXPECT_EQ(machine()->speaker.log_count.load(), 0u);
    speaker_tone(500);
    EXPECT_EQ(machine()->speaker.timer_divisor, 1193181 / 500);
    EXPECT_EQ(machine()->speaker.gate & 3, 3);
    speaker_off();
    EXPECT_EQ(machine()->speaker.gate & 3, 0);
    EXPECT_EQ(machine()->speaker.log_count.load(), 2u);
}

TEST_F(MachineTest, VirtualTimeJumpsToTheMomentWaitedFor)
{
    EXPECT_EQ(machine_time_us(), 0);
    delay_ms(50);
    EXPECT_EQ(machine_time_us(), 50000);
    bios_wait_us(12287);
    EXPECT_EQ(machine_time_us(), 62287);
    // 64 fade steps of two retrace-end waits take 128 retrace periods.
    wait_retrace_end();
    int64_t start = machine_time_us();
    for (int i = 0; i < 128; ++i) wait_retrace_end();
    EXPECT_NEAR(static_cast<double>(machine_time_us() - start), 128 * 1e6 / 70, 2.0);
    EXPECT_FALSE(in_retrace());
    wait_retrace_start();
    EXPECT_TRUE(in_retrace());
    wait_outside_retrace();
    EXPECT_FALSE(in_retrace());
}

TEST_F(MachineTest, EmptyPollsMoveVirtualTime)
{
    machine()->host.display = Display_kind::window;  // a person could still type
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(key_pressed());
    EXPECT_EQ(machine_time_us(), 1000);
}

TEST_F(MachineTest, TimeoutEndsEveryProgramWith124)
{
    machine()->clock.timeout_us = 30000;
    try {
        delay_ms(100);
        FAIL() << "the wait went past the time limit";
    } catch (const Program_exit& e) {
        EXPECT_EQ(e.code, 124);
    }
    EXPECT_TRUE(pc_quit_requested());
    EXPECT_THROW(pc_check_quit(), Program_exit);
}

struct Script_case {
    const char* script;
    std::vector<uint16_t> entries;
};

TEST_F(MachineTest, KeyScriptTypesKeysAsABiosWould)
{
    const Script_case cases[] = {
        {"aZ1", {0x1E61, 0x2C5A, 0x0231}},
        {"{Enter}{Esc}{Tab}{Backspace}", {0x1C0D, 0x011B, 0x0F09, 0x0E08}},
        {"{Up}{Down}{Left}{Right}", {0x4800, 0x5000, 0x4B00, 0x4D00}},
        {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}", {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x5300}},
        {"{F1}{F10}{F11}{F12}", {0x3B00, 0x4400, 0x8500, 0x8600}},
        {"{Alt+X}{Alt+n}{Alt+1}{Ctrl+C}", {0x2D00, 0x3100, 0x7800, 0x2E03}},
        {"{#197}{#225}{#1}", {197, 225, 1}},
        {"{{}}", {0x1A7B, 0x1B7D}},
        {"\xC3\xA9", {0x82}},  // e-acute arrives as its code page 437 byte
        {"{Ctrl+Break}a", {0x0000, 0x1E61}},
    };
    for (const Script_case& c : cases) {
        std::string error;
        ASSERT_TRUE(keyscript_load(c.script, error)) << c.script << ": " << error;
        std::vector<uint16_t> got;
        uint16_t e = 0;
        machine()->host.display = Display_kind::window;
        while (!keyscript_exhausted()) {
            ASSERT_TRUE(key_pressed());
            ASSERT_TRUE(ring_get(e));
            got.push_back(e);
        }
        EXPECT_EQ(got, c.entries) << c.script;
    }
}

TEST_F(MachineTest, KeyScriptRefusesUnknownItemsNamingThem)
{
    const char* bad[] = {"{Bogus}", "ab{Enter",    "{wait x}", "{#0}",
                         "{#256}",  "{shot ../x}", "{Alt+}",   "\x01"};
    for (const char* s : bad) {
        std::string error;
        EXPECT_FALSE(keyscript_load(s, error)) << s;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    keyscript_load("{Bogus}", error);
    EXPECT_NE(error.find("{Bogus}"), std::string::npos) << error;
}

// Numbers in an item that name no key, however long: refused with the
// usual message, never wrapped round to one that does. Their neighbours
// that do name something are taken.
TEST_F(MachineTest, KeyScriptRefusesNumbersThatNameNoKey)
{
    const char* refused[] = {
        "F0",
        "F13",
        "F99",
        "F4294967297",
        "F4294967308",
        "F18446744073709551617",
        "F99999999999",
        "Shift+F4294967297",
        "Alt+F13",
        "#0",
        "#256",
        "#99999999999",
        "#4294967297",
        "wait 99999999999999999999",
        "wait 4294967296",
    };
    for (const char* body : refused) {
        const std::string script = std::string("5{Enter}{") + body + "}8";
        std::string error;
        EXPECT_FALSE(keyscript_load(script, error)) << script;
        EXPECT_EQ(error, std::string("key script: unknown item {") + body + "}") << script;
    }
    const Script_case taken[] = {
        {"{F1}{F12}{Shift+F12}{Alt+F10}", {0x3B00, 0x8600, 0x8800, 0x7100}},
        {"{#1}{#255}", {1, 255}},
    };
    for (const Script_case& c : taken) {
        std::string error;
        ASSERT_TRUE(keyscript_load(c.script, error)) << c.script << ": " << error;
        machine()->host.display = Display_kind::window;
        std::vector<uint16_t> got;
        uint16_t e = 0;
        while (!keyscript_exhausted()) {
            ASSERT_TRUE(key_pressed());
            ASSERT_TRUE(ring_get(e));
            got.push_back(e);
        }
        EXPECT_EQ(got, c.entries) << c.script;
    }
    std::string error;
    ASSERT_TRUE(keyscript_load("{wait 999999999}x", error)) << error;
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(machine_time_us(), int64_t{999999999} * 1000);
}

TEST_F(MachineTest, KeyScriptWaitHoldsTheNextKey)
{
    std::string error;
    ASSERT_TRUE(keyscript_load("{wait 500}x", error));
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(machine_time_us(), 500000);
}

TEST_F(MachineTest, KeyScriptFeedsOnlyAnEmptyRing)
{
    std::string error;
    ASSERT_TRUE(keyscript_load("bc", error));
    ring_put(0x1E61);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
    EXPECT_EQ(read_key(), 'c');
}

TEST_F(MachineTest, UsedUpScriptEndsHeadlessProgramsWaitingForAKey)
{
    std::string error;
    ASSERT_TRUE(keyscript_load("q", error));
    machine()->host.display = Display_kind::headless;
    EXPECT_EQ(read_key(), 'q');
    try {
        read_key();
        FAIL() << "read_key returned with nothing left to type";
    } catch (const Program_exit& e) {
        EXPECT_EQ(e.code, 124);
    }
}

std::vector<std::string> shots_taken;
void record_shot(const char* name) { shots_taken.push_back(name); }

TEST_F(MachineTest, ShotItemsRunWhenTheProgramLooksAtTheKeyboard)
{
    keyscript_shot_hook = record_shot;
    std::string error;
    ASSERT_TRUE(keyscript_load("{shot one}a{shot two}", error));
    machine()->host.display = Display_kind::window;
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(shots_taken, std::vector<std::string>{"one"});
    EXPECT_FALSE(key_pressed());
    EXPECT_EQ(shots_taken, (std::vector<std::string>{"one", "two"}));
}

// Shots with the machine time they were taken at.
std::vector<std::pair<std::string, int64_t>> timed_shots;
void record_timed_shot(const char* name) { timed_shots.emplace_back(name, machine_time_us()); }

TEST_F(MachineTest, ScriptWaitsAndShotsRunInWaitsThatNeverLookAtTheKeyboard)
{
    // Every kind of wait a program makes lets the script's clock run; the
    // key waits for a look at the keyboard.
    const struct {
        const char* what;
        void (*wait)();
    } waits[] = {
        {"delay", [] { delay_ms(7); }},
        {"BIOS wait", [] { bios_wait_us(7000); }},
        {"retrace", [] { wait_retrace_start(); }},
        {"pace", [] { pace_frame(); }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.what);
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        machine()->host.display = Display_kind::window;
        keyscript_shot_hook = record_timed_shot;
        timed_shots.clear();
        std::string error;
        ASSERT_TRUE(keyscript_load("{shot first}{wait 100}{shot a}{wait 50}{shot b}x{shot after}", error));
        while (machine_time_us() < 400000) w.wait();
        const std::vector<std::pair<std::string, int64_t>> want{{"first", 0}, {"a", 100000}, {"b", 150000}};
        EXPECT_EQ(timed_shots, want);
        EXPECT_TRUE(ring_empty());
        EXPECT_EQ(read_key(), 'x');
        // A shot straight after a key shows what the key did: it waits for
        // the program's next look.
        w.wait();
        EXPECT_EQ(timed_shots.size(), 3u);
        EXPECT_FALSE(key_pressed());
        ASSERT_EQ(timed_shots.size(), 4u);
        EXPECT_EQ(timed_shots[3].first, "after");
    }
}

TEST_F(MachineTest, RingLockOfAKilledHolderPassesToTheWaiter)
{
    // A process takes the ring's lock and is killed holding it while we
    // wait for the lock: our put goes through once it has died.
    ASSERT_TRUE(ring_put(0x1E61));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        pthread_mutex_lock(&machine()->keyboard.ring_lock);
        // Half a change: the tail moved past an entry never written.
        machine()->bios[bda_kbd_tail] = 0x21;
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        usleep(200000);
        raise(SIGKILL);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_TRUE(ring_put(0x3062));
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The torn ring was set back: only the key put after the repair is there.
    uint16_t e = 0;
    ASSERT_TRUE(ring_get(e));
    EXPECT_EQ(e, 0x3062);
    EXPECT_FALSE(ring_get(e));
    // And the lock works on as an ordinary one.
    EXPECT_TRUE(ring_put(0x1E61));
    EXPECT_TRUE(ring_get(e));
    close(ready[0]);
    close(ready[1]);
}

// The one 6-to-8-bit rule of the renderer and the art tools, against the
// formula for every DAC value.
TEST(Dac, SixBitToEightBitMatchesTheFormulaForEveryValue)
{
    for (int v = 0; v < 64; ++v) {
        long want = std::lround(v * 255.0 / 63.0);
        EXPECT_EQ(dac_to_8bit(static_cast<uint8_t>(v)), want) << "value " << v;
        // The DAC keeps 6 bits, so 64 + v shows as v.
        EXPECT_EQ(dac_to_8bit(static_cast<uint8_t>(v + 64)), want);
    }
    EXPECT_EQ(dac_to_8bit(0), 0);
    EXPECT_EQ(dac_to_8bit(63), 255);
}

// What each kind of name comes to: only a regular file is kept, a FIFO is
// refused without waiting for a writer, and what was refused is told.
TEST(RegularFile, KeepsOnlyRegularFilesAndSaysWhatElseItFound)
{
    char folder[] = "/tmp/regular-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    {
        Owned_fd made(open((dir + "/file").c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_TRUE(made.ok());
        ASSERT_EQ(write(made.get(), "abc", 3), 3);
    }
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("file", (dir + "/link").c_str()), 0);
    const struct {
        const char* name;
        int flags;
        bool kept;
        int error;    // errno when refused
        mode_t kind;  // what `st` says (0: nothing)
    } cases[] = {
        {"file", O_RDONLY, true, 0, S_IFREG},
        {"link", O_RDONLY, true, 0, S_IFREG},  // read through a link
        {"link", O_WRONLY | O_NOFOLLOW, false, ELOOP, 0},
        {"fifo", O_RDONLY, false, EACCES, S_IFIFO},  // no writer: would block without O_NONBLOCK
        {"folder", O_RDONLY, false, EACCES, S_IFDIR},
        {"missing", O_RDONLY, false, ENOENT, 0},
        {"new", O_WRONLY | O_CREAT, true, 0, S_IFREG},
        {"/dev/null", O_WRONLY, false, EACCES, S_IFCHR},
    };
    for (const auto& c : cases) {
        const std::string path = c.name[0] == '/' ? c.name : dir + "/" + c.name;
        struct stat st;
        errno = 0;
        Owned_fd fd = open_regular_file(path.c_str(), c.flags, st);
        EXPECT_EQ(fd.ok(), c.kept) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << c.name;
        if (!c.kept) {
            EXPECT_EQ(errno, c.error) << c.name;
            continue;
        }
        // Kept: blocking again, closed on exec, no controlling terminal taken.
        EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << c.name;
        EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0) << c.name;
    }
    // A new file gets 0666 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat made {};
    ASSERT_EQ(stat((dir + "/new").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
    for (const char* name : {"file", "fifo", "link", "new"}) unlink((dir + "/" + name).c_str());
    rmdir((dir + "/folder").c_str());
    rmdir(dir.c_str());
}

}  // namespace

namespace {

// A process number nobody has: a child's, once it is reaped.
pid_t gone_pid()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

// A host's start sweeps the private folders nobody holds, whatever number
// their name carries (a live process's, a gone one's, none), links in them
// removed and never followed; a folder whose owner holds its lock stays even
// when the number in its name is gone here (its owner in another PID
// namespace).
TEST(MachineSweep, PrivateFoldersStayExactlyWhileTheirLockIsHeld)
{
    Scratch_folder scratch;
    const std::string base = scratch.path().string();
    const std::string prefix = base + "/viewer-member-";
    const std::string held_elsewhere = prefix + std::to_string(gone_pid()) + "-held00";
    const std::string dead = prefix + std::to_string(gone_pid()) + "-abc123";
    const std::string unheld_live_number = prefix + std::to_string(getpid()) + "-def456";
    const std::string odd = prefix + "x-000000";
    const std::string victim = base + "/victim";
    for (const std::string& d : {held_elsewhere, dead, dead + "/sub", unheld_live_number, odd, victim})
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
    for (const std::string& f : {held_elsewhere + "/A.ANS", dead + "/BIG.ANS", dead + "/.pkunzip-part",
                                 dead + "/sub/X.ANS", unheld_live_number + "/A.ANS", victim + "/keep.txt"})
        ASSERT_EQ(close(open(f.c_str(), O_CREAT | O_WRONLY, 0600)), 0) << f;
    ASSERT_EQ(symlink(victim.c_str(), (dead + "/link").c_str()), 0);
    Owned_fd holder(open(held_elsewhere.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(holder.ok());
    ASSERT_EQ(flock(holder.get(), LOCK_SH), 0);
    Held_folder made;
    std::string why;
    ASSERT_TRUE(make_held_folder(base, "viewer-member-" + std::to_string(getpid()) + "-", made, why)) << why;

    auto sweep = [&] {
        pid_t host = fork();
        if (host == 0) {
            setenv("TMPDIR", base.c_str(), 1);
            std::string error;
            if (!machine_create(error)) _exit(2);
            machine_destroy();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(host, &status, 0), host);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    };
    sweep();
    struct stat st {};
    EXPECT_EQ(lstat((held_elsewhere + "/A.ANS").c_str(), &st), 0) << "a held folder stays, its number gone";
    EXPECT_EQ(lstat(made.path.c_str(), &st), 0) << "a folder made held stays";
    for (const std::string& gone : {dead, unheld_live_number, odd})
        EXPECT_NE(lstat(gone.c_str(), &st), 0) << gone << ": nobody holds it";
    EXPECT_EQ(lstat((victim + "/keep.txt").c_str(), &st), 0) << "nothing is removed through a link";

    // Let go, both are the sweep's.
    holder.reset();
    made.lock.reset();
    const std::string made_path = made.path;
    sweep();
    EXPECT_NE(lstat(held_elsewhere.c_str(), &st), 0);
    EXPECT_NE(lstat(made_path.c_str(), &st), 0);
}

// A held folder is made private and in place under its stem (no hidden
// name left beside it), a relative TMPDIR comes back absolute, and the
// owner's removal takes what is inside, never what a link points at.
TEST(HeldFolder, IsMadePrivateInPlaceAndRemovedWhole)
{
    Scratch_folder scratch;
    const std::string base = scratch.path().string();
    Held_folder folder;
    std::string why;
    ASSERT_TRUE(make_held_folder(base, "viewer-member-1-", folder, why)) << why;
    EXPECT_EQ(folder.path.rfind(base + "/viewer-member-1-", 0), 0u) << folder.path;
    EXPECT_EQ(folder.path.size(), base.size() + std::strlen("/viewer-member-1-") + 6) << folder.path;
    struct stat st {};
    ASSERT_EQ(stat(folder.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(base))
        entries += e.path() != folder.path ? 1 : 0;
    EXPECT_EQ(entries, 0) << "the hidden name it was made under is gone";
    // Another holder cannot take it whole while it is held.
    Owned_fd other(open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_NE(flock(other.get(), LOCK_EX | LOCK_NB), 0);

    const std::string kept = base + "/kept.txt";
    ASSERT_EQ(close(open(kept.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(mkdir((folder.path + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(close(open((folder.path + "/sub/A.ANS").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(symlink(kept.c_str(), (folder.path + "/LINK.ANS").c_str()), 0);
    const std::string path = folder.path;
    EXPECT_TRUE(remove_held_folder(folder));
    EXPECT_TRUE(folder.path.empty());
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(lstat(kept.c_str(), &st), 0);
    EXPECT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0) << "the lock went with it";

    const char* had = std::getenv("TMPDIR");
    const std::string saved = had ? had : "";
    const std::string cwd = std::filesystem::current_path().string();
    setenv("TMPDIR", "rel/tmp/", 1);
    EXPECT_EQ(temporary_base(), cwd + "/rel/tmp");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(temporary_base(), "/tmp");
    if (had)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
