// Host keys to BIOS entries (window and terminal, checked against each
// other), typed text, Alt with keypad digits, and the host's own keys.
#include "platform/host/keymap.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/frontend.h"
#include "platform/host/host_keys.h"
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/title.h"
#include "platform/host/window/window_keys.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

// A key press as the window reports it, with the BIOS entry it must give. The high byte of the
// entry is the scan code and the low byte the character, so 0x1E61 is scan code 0x1E with 'a'
// (0x61).
struct Sdl_case {
    int32_t keycode;
    unsigned modifiers;
    // Matters to the digits and the period of the keypad; Home on the cursor block gives 0x4700
    // even with Num Lock on.
    bool num_lock;
    // 0 stands for no entry at all, as for Shift pressed alone or Ctrl+semicolon.
    uint16_t entry;
};

// Calls keymap_sdl_key for every row. Where modifiers are combined, Alt or Ctrl decides and Shift
// drops out: Ctrl+Shift+Z is 0x2C1A, the control character 0x1A, and Alt+Shift+Q is 0x1000, with
// no character.
TEST(Keymap, SdlKeysGiveTheEntriesAPcKeyboardGives)
{
    // Letters with Ctrl keep the low five bits of the character: 'a' is 0x61, and 0x61 & 0x1F is
    // 1, hence 0x1E01. Keys with no character have 0 in the low byte, and there a modifier shows
    // as another scan code: F1 is 0x3B, then 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt.
    const Sdl_case cases[] = {
        {'a', mod_none, false, 0x1E61},
        {'a', mod_shift, false, 0x1E41},
        {'a', mod_ctrl, false, 0x1E01},
        {'a', mod_alt, false, 0x1E00},
        {'z', mod_ctrl | mod_shift, false, 0x2C1A},
        {'q', mod_alt | mod_shift, false, 0x1000},
        {'1', mod_none, false, 0x0231},
        {'1', mod_shift, false, 0x0221},
        {'2', mod_ctrl, false, 0x0300},
        {'6', mod_ctrl, false, 0x071E},
        {'1', mod_alt, false, 0x7800},
        {'0', mod_alt, false, 0x8100},
        {'-', mod_alt, false, 0x8200},
        {'=', mod_alt, false, 0x8300},
        {'-', mod_ctrl, false, 0x0C1F},
        {'[', mod_ctrl, false, 0x1A1B},
        {'\\', mod_ctrl, false, 0x2B1C},
        {';', mod_ctrl, false, 0},
        {';', mod_shift, false, 0x273A},
        {'\'', mod_shift, false, 0x2822},
        {'`', mod_shift, false, 0x297E},
        {'/', mod_shift, false, 0x353F},
        {' ', mod_none, false, 0x3920},
        {' ', mod_ctrl, false, 0x3920},
        {SDLK_RETURN, mod_none, false, 0x1C0D},
        {SDLK_RETURN, mod_ctrl, false, 0x1C0A},
        {SDLK_ESCAPE, mod_none, false, 0x011B},
        {SDLK_BACKSPACE, mod_none, false, 0x0E08},
        {SDLK_BACKSPACE, mod_ctrl, false, 0x0E7F},
        {SDLK_TAB, mod_none, false, 0x0F09},
        {SDLK_TAB, mod_shift, false, 0x0F00},
        {SDLK_F1, mod_none, false, 0x3B00},
        {SDLK_F1, mod_shift, false, 0x5400},
        {SDLK_F1, mod_ctrl, false, 0x5E00},
        {SDLK_F1, mod_alt, false, 0x6800},
        {SDLK_F10, mod_none, false, 0x4400},
        {SDLK_F11, mod_none, false, 0x8500},
        {SDLK_F12, mod_none, false, 0x8600},
        {SDLK_F12, mod_alt, false, 0x8C00},
        {SDLK_UP, mod_none, false, 0x4800},
        {SDLK_DOWN, mod_none, false, 0x5000},
        {SDLK_LEFT, mod_ctrl, false, 0x7300},
        {SDLK_RIGHT, mod_ctrl, false, 0x7400},
        {SDLK_HOME, mod_none, true, 0x4700},
        {SDLK_END, mod_none, false, 0x4F00},
        {SDLK_PAGEUP, mod_none, false, 0x4900},
        {SDLK_PAGEDOWN, mod_ctrl, false, 0x7600},
        {SDLK_INSERT, mod_none, false, 0x5200},
        {SDLK_DELETE, mod_none, false, 0x5300},
        // The keypad: digits with Num Lock, cursor keys without, Shift inverts.
        {SDLK_KP_7, mod_none, true, 0x4737},
        {SDLK_KP_7, mod_none, false, 0x4700},
        {SDLK_KP_7, mod_shift, true, 0x4700},
        {SDLK_KP_7, mod_shift, false, 0x4737},
        {SDLK_KP_0, mod_none, true, 0x5230},
        {SDLK_KP_0, mod_none, false, 0x5200},
        {SDLK_KP_2, mod_none, false, 0x5000},
        {SDLK_KP_5, mod_none, false, 0},
        {SDLK_KP_5, mod_none, true, 0x4C35},
        {SDLK_KP_4, mod_ctrl, true, 0x7300},
        {SDLK_KP_1, mod_alt, true, 0},
        {SDLK_KP_PERIOD, mod_none, true, 0x532E},
        {SDLK_KP_PERIOD, mod_none, false, 0x5300},
        {SDLK_KP_ENTER, mod_none, false, 0x1C0D},
        {SDLK_KP_PLUS, mod_none, false, 0x4E2B},
        {SDLK_KP_MINUS, mod_none, false, 0x4A2D},
        {SDLK_KP_MULTIPLY, mod_none, false, 0x372A},
        {SDLK_KP_DIVIDE, mod_none, false, 0x352F},
        // Keys the BIOS knows nothing of.
        {SDLK_LSHIFT, mod_shift, false, 0},
        {SDLK_CAPSLOCK, mod_none, false, 0},
        {SDLK_PRINTSCREEN, mod_none, false, 0},
    };
    for (const Sdl_case& c : cases) {
        // The longest label is 45 characters: eight hex digits, a ten-digit modifier value, one
        // digit for the flag and the fixed words.
        char what[80];
        // Hex suits the keycode because SDL sets bit 30 in the codes of keys that have no
        // character, which is hard to see in decimal.
        std::snprintf(what, sizeof what, "keycode 0x%X modifiers %u num %d", static_cast<unsigned>(c.keycode),
                      c.modifiers, c.num_lock);
        EXPECT_EQ(keymap_sdl_key(c.keycode, c.modifiers, c.num_lock), c.entry) << what;
    }
}

// Break needs Pause and Ctrl together. Shift may be down as well, but Alt rules it out, and Ctrl+C
// is an ordinary key here.
TEST(Keymap, CtrlPauseIsCtrlBreak)
{
    EXPECT_TRUE(keymap_sdl_is_break(SDLK_PAUSE, mod_ctrl));
    EXPECT_TRUE(keymap_sdl_is_break(SDLK_PAUSE, mod_ctrl | mod_shift));
    EXPECT_FALSE(keymap_sdl_is_break(SDLK_PAUSE, mod_none));
    EXPECT_FALSE(keymap_sdl_is_break(SDLK_PAUSE, mod_ctrl | mod_alt));
    EXPECT_FALSE(keymap_sdl_is_break('c', mod_ctrl));
}

// Separates presses that arrive as typed text from those that keymap_sdl_key must translate. Shift
// leaves a printable key on the text side; Ctrl or Alt moves it to the key side, where Alt+A
// becomes 0x1E00.
TEST(Keymap, PrintableKeysWithoutCtrlOrAltComeAsText)
{
    EXPECT_TRUE(keymap_sdl_is_text('a', mod_none));
    EXPECT_TRUE(keymap_sdl_is_text('a', mod_shift));
    EXPECT_TRUE(keymap_sdl_is_text(' ', mod_none));
    EXPECT_TRUE(keymap_sdl_is_text('/', mod_shift));
    EXPECT_TRUE(keymap_sdl_is_text(0xE9, mod_none));  // é on a French layout
    // Delete has the keycode 0x7F, above the space, so a bare test for codes from 0x20 upwards
    // would wrongly take it for text.
    EXPECT_FALSE(keymap_sdl_is_text(SDLK_DELETE, mod_none));
    EXPECT_FALSE(keymap_sdl_is_text('a', mod_ctrl));
    EXPECT_FALSE(keymap_sdl_is_text('a', mod_alt));
    EXPECT_FALSE(keymap_sdl_is_text(SDLK_F1, mod_none));
    // What a keypad key means depends on Num Lock, which keymap_sdl_key is told about and this
    // function is not.
    EXPECT_FALSE(keymap_sdl_is_text(SDLK_KP_1, mod_none));
    EXPECT_FALSE(keymap_sdl_is_text(SDLK_RETURN, mod_none));
    EXPECT_EQ(keymap_sdl_keypad_digit(SDLK_KP_0), 0);
    EXPECT_EQ(keymap_sdl_keypad_digit(SDLK_KP_9), 9);
    // The 9 of the main row is no keypad digit. The answer is -1 because 0 is already taken by the
    // keypad's own 0.
    EXPECT_EQ(keymap_sdl_keypad_digit('9'), -1);
}

// Characters that a US keyboard has come with their scan code, just as if the key were pressed:
// "?" gives 0x353F, the entry of Shift and slash. Others come with scan code 0 and their code page
// 437 byte, as Alt with keypad digits would give them.
TEST(Keymap, TypedTextBecomesUsKeysOrCodePage437Bytes)
{
    struct Case {
        const char* utf8;
        std::vector<uint16_t> entries;
    };
    // A character without a byte is skipped and the text after it goes on: ä, € and b give two
    // entries, 0x0084 and 0x3062. The "b" is a literal of its own because a hex escape takes in
    // every hex digit that follows, so "\xACb" would be one escape. The overlong bytes E0 80 AF
    // would come out as "/" in a decoder that did not check for the shortest form.
    const Case cases[] = {
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"?", {0x353F}},
        {"\xC3\xA9", {0x0082}},      // é
        {"\xC3\xBC", {0x0081}},      // ü
        {"\xC2\xA3", {0x009C}},      // £
        {"\xC3\x9F", {0x00E1}},      // ß: the same byte as the menu's hidden key
        {"\xE2\x94\x80", {0x00C4}},  // ─
        {"\xE2\x82\xAC", {}},        // € has no code page 437 byte
        {"\xC3\xA4\xE2\x82\xAC"
         "b",
         {0x0084, 0x3062}},
        {"\xFF", {}},          // not UTF-8
        {"\xC3", {}},          // cut short
        {"\xE0\x80\xAF", {}},  // overlong
        {"\x01", {}},          // control characters come as keys
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(keymap_text(c.utf8), c.entries) << c.utf8;
    // A null pointer counts as empty text, so a caller need not test for it first.
    EXPECT_TRUE(keymap_text(nullptr).empty());
}

// Alt_compose gathers decimal digits, and its release hands out the code and empties it. A result
// of 0 means that nothing is typed.
TEST(Keymap, AltWithKeypadDigitsTypesTheCodeOnRelease)
{
    struct Case {
        const char* digits;
        uint16_t entry;
    };
    // The digits form one decimal number, of which the low byte counts: 197 is 0xC5, a leading
    // zero changes nothing, and 300 - 256 = 44 is 0x2C.
    const Case cases[] = {
        {"197", 0x00C5}, {"225", 0x00E1}, {"65", 0x0041}, {"0197", 0x00C5},
        {"1", 0x0001},   {"255", 0x00FF}, {"256", 0},  // the BIOS keeps one byte: 256 is 0, which types nothing
        {"300", 0x002C},                               // 300 mod 256
        {"0", 0},        {"", 0},
    };
    for (const Case& c : cases) {
        Alt_compose compose;
        // With the empty string the loop does not run, which tests Alt pressed and released with
        // no digit between.
        for (const char* p = c.digits; *p; ++p) alt_compose_digit(compose, *p - '0');
        EXPECT_EQ(alt_compose_release(compose), c.entry) << c.digits;
        // Released once, typed once.
        EXPECT_EQ(alt_compose_release(compose), 0) << c.digits;
    }
    Alt_compose compose;
    alt_compose_digit(compose, 6);
    alt_compose_digit(compose, 5);
    // Without the cancel the digits would run on to 6566, whose low byte is 0xA6; with it just the
    // later 66 counts, which is 0x42.
    alt_compose_cancel(compose);
    alt_compose_digit(compose, 6);
    alt_compose_digit(compose, 6);
    EXPECT_EQ(alt_compose_release(compose), 0x0042);
    alt_compose_digit(compose, 12);  // not a digit: ignored
    // Nothing was being composed before the 12, so had it been taken the release would give 0x0C.
    EXPECT_EQ(alt_compose_release(compose), 0);
}

// A piece of terminal input and what keymap_terminal must make of it.
struct Terminal_case {
    // A std::string and not a C string, because one case is a single NUL byte, which is how Ctrl+2
    // arrives.
    std::string bytes;
    // True tells the decoder that no more bytes are coming, so it must settle for what it has. A
    // lone ESC is undecided when this is false and the Esc key when it is true.
    bool complete;
    // How many bytes the decoder takes from the front; 0 means that it needs more before it can
    // decide.
    int used;
    uint16_t entry;
};

// Besides the entry, the count of bytes used is checked, since a caller moves on by it. A count
// too large would swallow the next key and one too small would type the tail of a sequence as
// text.
TEST(Keymap, TerminalSequencesGiveTheSameEntriesAsTheWindow)
{
    // The number after the semicolon is 1 plus the modifier bits (Shift 1, Alt 2, Ctrl 4), so
    // "1;5D" is Ctrl with Left, 0x7300. When a sequence breaks off or does not fit, as little as
    // possible is taken: ESC ESC [ A gives Esc and leaves the Up sequence for the next call, and
    // C3 followed by "a" drops the C3 alone so that the "a" can still be typed.
    const Terminal_case cases[] = {
        {"a", false, 1, 0x1E61},
        {"A", false, 1, 0x1E41},
        {"\r", false, 1, 0x1C0D},
        {"\n", false, 1, 0x1C0A},
        {"\x7f", false, 1, 0x0E08},
        {"\b", false, 1, 0x0E08},
        {"\t", false, 1, 0x0F09},
        {"\x01", false, 1, 0x1E01},
        {"\x1a", false, 1, 0x2C1A},
        {std::string(1, '\0'), false, 1, 0x0300},
        {"\x1c", false, 1, 0x2B1C},
        {"\x1b", false, 0, 0},
        {"\x1b", true, 1, 0x011B},
        {"\x1b[A", false, 3, 0x4800},
        {"\x1b[B", false, 3, 0x5000},
        {"\x1b[C", false, 3, 0x4D00},
        {"\x1b[D", false, 3, 0x4B00},
        {"\x1bOA", false, 3, 0x4800},
        {"\x1bOD", false, 3, 0x4B00},
        {"\x1b[H", false, 3, 0x4700},
        {"\x1b[F", false, 3, 0x4F00},
        {"\x1bOH", false, 3, 0x4700},
        {"\x1b[1~", false, 4, 0x4700},
        {"\x1b[4~", false, 4, 0x4F00},
        {"\x1b[2~", false, 4, 0x5200},
        {"\x1b[3~", false, 4, 0x5300},
        {"\x1b[5~", false, 4, 0x4900},
        {"\x1b[6~", false, 4, 0x5100},
        {"\x1bOP", false, 3, 0x3B00},
        {"\x1bOS", false, 3, 0x3E00},
        {"\x1b[11~", false, 5, 0x3B00},
        {"\x1b[15~", false, 5, 0x3F00},
        {"\x1b[17~", false, 5, 0x4000},
        {"\x1b[21~", false, 5, 0x4400},
        {"\x1b[23~", false, 5, 0x8500},
        {"\x1b[24~", false, 5, 0x8600},
        {"\x1b[[A", false, 4, 0x3B00},
        {"\x1b[[E", false, 4, 0x3F00},
        // xterm modifiers: 2 Shift, 3 Alt, 5 Ctrl.
        {"\x1b[1;5D", false, 6, 0x7300},
        {"\x1b[1;5C", false, 6, 0x7400},
        {"\x1b[1;2P", false, 6, 0x5400},
        {"\x1b[15;5~", false, 7, 0x6200},
        {"\x1b[24;3~", false, 7, 0x8C00},
        {"\x1b[1;3A", false, 6, 0x9800},
        {"\x1b[Z", false, 3, 0x0F00},
        // Alt as an ESC prefix.
        {"\x1bx", false, 2, 0x2D00},
        {"\x1bX", false, 2, 0x2D00},
        {"\x1b"
         "1",
         false, 2, 0x7800},
        {"\x1b\r", false, 2, 0x1C00},
        {"\x1b\x7f", false, 2, 0x0E00},
        {"\x1b;", false, 2, 0},
        {"\x1b\x1b[A", false, 1, 0x011B},
        // Sequences still arriving, and ones that never finish.
        {"\x1b[", false, 0, 0},
        {"\x1b[1;5", false, 0, 0},
        {"\x1bO", false, 0, 0},
        {"\x1b[", true, 1, 0x011B},
        {"\x1bO", true, 2, 0x1800},
        // Sequences with no PC key are swallowed whole.
        {"\x1b[200~", false, 6, 0},
        {"\x1b[?1;2c", false, 7, 0},
        {"\x1b[99~", false, 5, 0},
        // UTF-8 text.
        {"\xC3\xA9", false, 2, 0x0082},
        {"\xC3", false, 0, 0},
        {"\xC3", true, 1, 0},
        {"\xFF", false, 1, 0},
        {"\xC3"
         "a",
         false, 1, 0},
    };
    for (const Terminal_case& c : cases) {
        std::string shown;
        // The bytes must be unsigned here: as a negative char, 0xC3 would be printed as FFFFFFC3
        // and be cut off by the small buffer.
        for (unsigned char ch : c.bytes) {
            char hex[8];
            // Control bytes are spelled out so that a failure message does not send live escape
            // sequences to the terminal showing it.
            std::snprintf(hex, sizeof hex, ch < 0x20 || ch >= 0x7F ? "\\x%02X" : "%c", ch);
            shown += hex;
        }
        // A value that no case expects. Were it 0, a decoder that forgot to set the entry would
        // still pass the cases that expect 0.
        uint16_t entry = 0xFFFF;
        int used = keymap_terminal(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                   static_cast<int>(c.bytes.size()), c.complete, entry);
        EXPECT_EQ(used, c.used) << shown << (c.complete ? " (complete)" : "");
        // With no bytes used there is no decision yet, so the entry is not looked at.
        if (used > 0) {
            EXPECT_EQ(entry, c.entry) << shown;
        }
    }
}

// Reads a run of keys the way a caller must, advancing by the bytes used. The 16 bytes split into
// 1, 1, 3, 1, 5, 2, 2 and 1, which makes eight entries. Every sequence is whole in the buffer, so
// the decoder can be told that more may come and still never has to wait.
TEST(Keymap, TerminalStreamDecodesKeyAfterKey)
{
    const std::string stream = "ab\x1b[Ac\x1b[15~\xC3\xA9\x1bq\r";
    const std::vector<uint16_t> expected = {0x1E61, 0x3062, 0x4800, 0x2E63, 0x3F00, 0x0082, 0x1000, 0x1C0D};
    std::vector<uint16_t> got;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(stream.data());
    int at = 0, n = static_cast<int>(stream.size());
    while (at < n) {
        uint16_t entry = 0;
        int used = keymap_terminal(b + at, n - at, false, entry);
        // This has to stop the test, because with 0 bytes used the loop would stay at the same
        // place for ever.
        ASSERT_GT(used, 0) << "stuck at byte " << at;
        // An entry of 0 with bytes used is a sequence swallowed without a key, so it is not added.
        if (entry) got.push_back(entry);
        at += used;
    }
    EXPECT_EQ(got, expected);
    uint16_t entry = 1;
    // With no bytes there is nothing to take, even when the input is said to be complete.
    EXPECT_EQ(keymap_terminal(nullptr, 0, true, entry), 0);
}

// Alt+F12, with or without Shift or Ctrl, in the window and in the terminals
// that send xterm's modifier parameters (VTE, Konsole, kitty, tmux, xterm):
// the host's fast-forward key, which no program of the pack reads.
TEST(FastForwardKey, AltF12InTheWindowAndTheTerminalIsTheHostsKey)
{
    struct Sdl_key {
        unsigned modifiers;
        bool host_key;
    };
    // Alt decides the entry of F12 whatever else is held, so a comparison with one entry covers
    // all three combinations.
    const Sdl_key sdl_keys[] = {{mod_alt, true},   {mod_alt | mod_shift, true}, {mod_alt | mod_ctrl, true},
                                {mod_none, false}, {mod_ctrl, false},           {mod_shift, false}};
    for (const Sdl_key& k : sdl_keys)
        EXPECT_EQ(keymap_sdl_key(SDLK_F12, k.modifiers, false) == host_key_fast_forward, k.host_key)
            << k.modifiers;
    // The neighbouring key with the same modifier must stay apart, so that Alt+F11 does not change
    // the speed.
    EXPECT_NE(keymap_sdl_key(SDLK_F11, mod_alt, false), host_key_fast_forward);

    struct Sequence {
        const char* bytes;
        bool host_key;
    };
    // Taking 1 from the parameter leaves the modifier bits: 4 is Alt with Shift, 7 is Alt with
    // Ctrl, and 9 is xterm's Meta, which counts as Alt. Parameters 2 and 5 have no Alt in them,
    // and 23 is F11.
    const Sequence sequences[] = {{"\x1b[24;3~", true},  {"\x1b[24;4~", true}, {"\x1b[24;7~", true},
                                  {"\x1b[24;9~", true},  {"\x1b[24~", false},  {"\x1b[24;5~", false},
                                  {"\x1b[23;3~", false}, {"\x1b[24;2~", false}};
    for (const Sequence& q : sequences) {
        std::string bytes = q.bytes;
        uint16_t entry = 0;
        int used = keymap_terminal(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int>(bytes.size()), false, entry);
        // All the sequences must be used up whole, the host's or not. The message leaves out the
        // leading ESC to stay printable.
        EXPECT_EQ(used, static_cast<int>(bytes.size())) << bytes.substr(1);
        EXPECT_EQ(entry == host_key_fast_forward, q.host_key) << bytes.substr(1);
    }
}

TEST(FastForwardKey, TheHostKeepsItTurningFastForwardOnAndOff)
{
    // The clock and the key ring belong to the machine, so a private one has to be there before
    // the mode is set or a key is put.
    machine_create_private();
    machine()->clock.mode = Clock_mode::real;
    EXPECT_FALSE(clock_fast_forward());
    EXPECT_STREQ(fast_forward_marker(clock_fast_forward()), "");
    host_put_key(host_key_fast_forward);
    EXPECT_TRUE(clock_fast_forward());
    EXPECT_TRUE(ring_empty()) << "the key never reaches a program";
    // What the window's title says after its name meanwhile.
    EXPECT_STREQ(fast_forward_marker(clock_fast_forward()), " - fast forward (Alt+F12)");
    // An ordinary key goes in while fast forward is on, between the two presses of the host key,
    // to show that it alone reaches the ring.
    host_put_key(0x1E61);
    host_put_key(host_key_fast_forward);
    EXPECT_FALSE(clock_fast_forward());
    uint16_t entry = 0;
    ASSERT_TRUE(ring_get(entry));
    EXPECT_EQ(entry, 0x1E61) << "other keys go on to the program";
    EXPECT_TRUE(ring_empty());

    // On the virtual clock there is no pace to change: the key does nothing.
    machine()->clock.mode = Clock_mode::virtual_time;
    host_put_key(host_key_fast_forward);
    EXPECT_FALSE(clock_fast_forward());
    EXPECT_TRUE(ring_empty());
}

// A front end with every host key action of its own, counting them.
int full_screens = 0, screenshots = 0, records = 0;
// Built by a lambda that is called on the spot, so the finished object can be const. Its actions
// add to counters at namespace scope, which outlast a single test, so a test that reads them must
// set them to 0 first.
const Front_end all_actions = [] {
    Front_end fe{};
    fe.full_screen = [] { ++full_screens; };
    fe.screenshot = [] { ++screenshots; };
    fe.record = [] { ++records; };
    return fe;
}();

// A window key as the window hands it to the host's table.
Key_press sdl_press(int32_t keycode, unsigned modifiers)
{
    // The repeat flag is not set here; a test that means a held key sets it on the returned press.
    Key_press press;
    // Num Lock is passed as on, so keypad 7 without Alt has the entry of a typed digit, 0x4737.
    press.entry = keymap_sdl_key(keycode, modifiers, true);
    press.modifiers = modifiers;
    // -1 for all but the keypad's digits, which is how the 7 of the main row is told from keypad 7
    // when Alt is down.
    press.keypad_digit = keymap_sdl_keypad_digit(keycode);
    press.ctrl_break = keymap_sdl_is_break(keycode, modifiers);
    return press;
}

// Runs each press against a front end with actions and against none. Extra modifiers count: Shift
// changes nothing in these combinations, but Ctrl makes Alt+Enter an ordinary key, and Alt turns
// Ctrl+F5 from a screenshot into a recording.
TEST(HostKeys, EachCombinationGivesItsActionAndOthersType)
{
    struct Case {
        int32_t keycode;
        unsigned modifiers;
        Host_action with_actions;  // on a front end that has all three of its own
        Host_action without;       // on one that has none (the terminal)
    };
    const Host_action type = Host_action::type;
    // clang-format off
    const Case cases[] = {
        {SDLK_RETURN, mod_alt,                        Host_action::full_screen,  type},
        {SDLK_RETURN, mod_alt | mod_shift,            Host_action::full_screen,  type},
        {SDLK_RETURN, mod_alt | mod_ctrl,             type,                      type},
        {SDLK_RETURN, mod_none,                       type,                      type},
        {SDLK_F5,     mod_ctrl,                       Host_action::screenshot,   type},
        {SDLK_F5,     mod_ctrl | mod_shift,           Host_action::screenshot,   type},
        {SDLK_F5,     mod_ctrl | mod_alt,             Host_action::record,       type},
        {SDLK_F5,     mod_alt,                        type,                      type},
        {SDLK_F5,     mod_none,                       type,                      type},
        {SDLK_F12,    mod_alt,                        Host_action::fast_forward, Host_action::fast_forward},
        {SDLK_F12,    mod_ctrl,                       type,                      type},
        {SDLK_KP_7,   mod_alt,                        Host_action::compose,      Host_action::compose},
        {SDLK_KP_0,   mod_alt | mod_shift,            Host_action::compose,      Host_action::compose},
        {SDLK_KP_7,   mod_alt | mod_ctrl,             type,                      type},
        {SDLK_KP_7,   mod_none,                       type,                      type},
        {SDLK_7,      mod_alt,                        type,                      type},
        {SDLK_PAUSE,  mod_ctrl,                       Host_action::ctrl_break,   Host_action::ctrl_break},
        {SDLK_PAUSE,  mod_none,                       type,                      type},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Key_press press = sdl_press(c.keycode, c.modifiers);
        EXPECT_EQ(host_key_action(&all_actions, press), c.with_actions)
            << c.keycode << " mods " << c.modifiers;
        // Without a front end the full screen, screenshot and record keys fall back to typing,
        // while fast forward, composing and Ctrl+Break remain, as they need no action from it.
        EXPECT_EQ(host_key_action(nullptr, press), c.without) << c.keycode << " mods " << c.modifiers;
    }
    // The terminal knows no modifiers: only Alt+F12's entry tells by itself.
    Key_press terminal;
    terminal.entry = 0x6200;  // Ctrl+F5
    // The window's Ctrl+F5 is a screenshot by its modifiers. This press has the entry but no
    // modifiers set, so it types.
    EXPECT_EQ(host_key_action(&all_actions, terminal), type);
    terminal.entry = host_key_fast_forward;
    EXPECT_EQ(host_key_action(&all_actions, terminal), Host_action::fast_forward);
}

// Every entry in the ring, in order.
std::vector<uint16_t> ring_contents()
{
    std::vector<uint16_t> out;
    // The loop goes by what ring_get returns and not by the entry, since 0 can be a stored entry.
    // It leaves the ring empty for the checks that follow.
    for (uint16_t entry = 0; ring_get(entry);) out.push_back(entry);
    return out;
}

// Drives host_key_down from press to effect: an action shows in the counters or the clock, and any
// other key shows in the ring.
TEST(HostKeys, ActionsRunOncePerPressAndOtherKeysReachTheRing)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::real;
    // Other tests share these counters, so they start from 0 here whatever ran before.
    full_screens = screenshots = records = 0;
    Key_press alt_enter = sdl_press(SDLK_RETURN, mod_alt);
    host_key_down(&all_actions, alt_enter);
    alt_enter.repeat = true;
    host_key_down(&all_actions, alt_enter);  // held down: once
    host_key_down(&all_actions, sdl_press(SDLK_F5, mod_ctrl));
    host_key_down(&all_actions, sdl_press(SDLK_F5, mod_ctrl | mod_alt));
    EXPECT_EQ(full_screens, 1);
    EXPECT_EQ(screenshots, 1);
    EXPECT_EQ(records, 1);
    EXPECT_TRUE(ring_empty()) << "the host's keys never reach a program";

    // Where the front end has no such action, the key is the program's.
    host_key_down(nullptr, sdl_press(SDLK_RETURN, mod_alt));
    host_key_down(nullptr, sdl_press(SDLK_F5, mod_ctrl | mod_alt));
    host_key_down(&all_actions, sdl_press(SDLK_PAUSE, mod_ctrl));
    host_key_down(&all_actions, sdl_press(SDLK_a, mod_ctrl));
    // In the order pressed: Alt+Enter, then F5 with Alt and Ctrl, where Alt decides the entry
    // (0x6C00), then Ctrl+Break and Ctrl+A.
    EXPECT_EQ(ring_contents(), (std::vector<uint16_t>{0x1C00, 0x6C00, key_ctrl_break, 0x1E01}));

    Key_press alt_f12 = sdl_press(SDLK_F12, mod_alt);
    host_key_down(&all_actions, alt_f12);
    EXPECT_TRUE(clock_fast_forward());
    alt_f12.repeat = true;
    // If the repeat were treated as a new press, it would turn fast forward off again at once.
    host_key_down(&all_actions, alt_f12);
    EXPECT_TRUE(clock_fast_forward()) << "held down, it turns once";
    alt_f12.repeat = false;
    // With the flag cleared this is a second real press, so it does turn fast forward off.
    host_key_down(&all_actions, alt_f12);
    EXPECT_FALSE(clock_fast_forward());
    EXPECT_TRUE(ring_empty());
}

// The composition is kept between calls: Alt goes down, the digits come as key presses, and the
// code is put in the ring when Alt goes up.
TEST(HostKeys, AltWithKeypadDigitsTypesTheCodeWhenAltIsReleased)
{
    machine_create_private();
    host_alt_down();
    // 1, 9 and 7 make 197, which is 0xC5. The entry has scan code 0, since no one key stands for
    // it.
    for (int32_t k : {SDLK_KP_1, SDLK_KP_9, SDLK_KP_7}) host_key_down(nullptr, sdl_press(k, mod_alt));
    EXPECT_TRUE(ring_empty()) << "nothing until Alt is up";
    host_alt_up();
    EXPECT_EQ(ring_contents(), (std::vector<uint16_t>{0x00C5}));
    host_alt_up();
    EXPECT_TRUE(ring_empty()) << "released once, typed once";

    // Another key ends the composition without typing it; that key types.
    host_alt_down();
    host_key_down(nullptr, sdl_press(SDLK_KP_6, mod_alt));
    // Alt+X is typed at once as 0x2D00, and the pending 6 is dropped; otherwise releasing Alt
    // would add 0x0006 after it.
    host_key_down(nullptr, sdl_press(SDLK_x, mod_alt));
    host_alt_up();
    EXPECT_EQ(ring_contents(), (std::vector<uint16_t>{0x2D00}));

    // So does losing the keys (the window's focus).
    host_alt_down();
    host_key_down(nullptr, sdl_press(SDLK_KP_6, mod_alt));
    // Alt is still released afterwards, and that release must find nothing left to type.
    host_compose_cancel();
    host_alt_up();
    EXPECT_TRUE(ring_empty());
}

}  // namespace
