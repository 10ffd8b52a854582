// The US keyboard as the BIOS reports it: scan codes and the entries that
// Shift, Ctrl and Alt give.
#include "platform/machine/keys.h"

#include <cctype>
#include <cstring>

// Scan code and shift state of every printable ASCII character, 32-126.
struct Char_key {
    uint8_t scan;
    bool shifted;
};

// The two strings and the scan table run in step: a character's index in either string is its
// key's index in the table, so a change to one needs the same change in the other two. 'A' is at
// index 24 of the shifted string, and entry 24 of the table is 0x1E. Scan 0 in the result means
// that no key carries the character.
static Char_key char_key(uint8_t ch)
{
    static const char unshifted[] = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    // clang-format off
    static const uint8_t unshifted_scan[] = {
        0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
        0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2B,
        0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
    // clang-format on
    static const char shifted[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
    if (ch == ' ') return {0x39, false};
    // strchr also finds the zero that ends a string, so character 0 would give index 47, one past
    // the end of the scan table; the test of ch keeps it out, here and in the shifted lookup.
    if (const char* p = ch ? std::strchr(unshifted, ch) : nullptr)
        return {unshifted_scan[p - unshifted], false};
    if (const char* p = ch ? std::strchr(shifted, ch) : nullptr) return {unshifted_scan[p - shifted], true};
    return {0, false};
}

uint16_t key_entry_for_char(uint8_t ch)
{
    // Control characters are settled before the lookup, since char_key would report no key for
    // them. A line feed counts as Enter too.
    if (ch == '\r' || ch == '\n') return 0x1C0D;
    if (ch == '\t') return 0x0F09;
    if (ch == 27) return 0x011B;
    if (ch == 8) return 0x0E08;
    if (ch >= 128) return ch;  // typed as Alt+keypad digits: no scan code
    Char_key k = char_key(ch);
    // Without this, character 127 would come out as 007Fh, which looks like an Alt+keypad entry,
    // instead of none.
    if (k.scan == 0) return 0;
    return static_cast<uint16_t>(k.scan << 8 | ch);
}

uint8_t key_scan_for_char(uint8_t ch) { return char_key(static_cast<uint8_t>(std::tolower(ch))).scan; }

// The top row has Alt codes of its own in place of its scan codes: '1' gives 0x7800 and '9'
// 0x8000, and 0, - and = follow on. Other keys keep their scan code, so Alt+A is 0x1E00; a
// character on no key gives 0.
uint16_t key_entry_alt(uint8_t c)
{
    c = static_cast<uint8_t>(std::tolower(c));
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    uint8_t scan = key_scan_for_char(c);
    return static_cast<uint16_t>(scan << 8);
}

uint16_t key_entry_ctrl(uint8_t c)
{
    c = static_cast<uint8_t>(std::tolower(c));
    // For 'c' this is 0x2E << 8 | 3 = 0x2E03, the value of key_ctrl_c.
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(key_scan_for_char(c) << 8 | (c - 'a' + 1));
    switch (c) {
    case '[': return 0x1A1B;
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    case '6': return 0x071E;
    case '-': return 0x0C1F;
    // The character is 0 but the scan code is not, so the entry stays distinct from the 0 that
    // means none.
    case '2': return 0x0300;
    default: return 0;
    }
}

struct Named_key {
    // Lower case in the table, because key_entry_named folds the name it is given before it
    // compares.
    const char* name;
    uint16_t plain, shift, ctrl, alt;
};

// clang-format off
static const Named_key named_keys[] = {
    {"enter", 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  {"esc", 0x011B, 0x011B, 0x011B, 0x0100},
    {"tab", 0x0F09, 0x0F00, 0x9400, 0xA500},    {"backspace", 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {"up", 0x4800, 0x4800, 0x8D00, 0x9800},     {"down", 0x5000, 0x5000, 0x9100, 0xA000},
    {"left", 0x4B00, 0x4B00, 0x7300, 0x9B00},   {"right", 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {"home", 0x4700, 0x4700, 0x7700, 0x9700},   {"end", 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {"pgup", 0x4900, 0x4900, 0x8400, 0x9900},   {"pgdn", 0x5100, 0x5100, 0x7600, 0xA100},
    {"ins", 0x5200, 0x5200, 0x9200, 0xA200},    {"del", 0x5300, 0x5300, 0x9300, 0xA300},
    {"space", 0x3920, 0x3920, 0x3920, 0x3920},
};
// clang-format on

uint16_t key_entry_named(const std::string& name, unsigned modifiers)
{
    std::string n;
    for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n.size() >= 2 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1]))) {
        // Past 12 the number names no key: it stops growing there, so no
        // length of digits can wrap it round to one that does.
        unsigned f = 0;
        for (size_t i = 1; i < n.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(n[i]))) return 0;
            if (f <= 12) f = f * 10 + static_cast<unsigned>(n[i] - '0');
        }
        if (f < 1 || f > 12) return 0;
        if (f <= 10) {
            // With several modifiers Alt wins over Ctrl and Ctrl over Shift, as for the table's
            // keys. The ten codes of a state are consecutive: plain F10 is 0x3B + 9 = 0x44, entry
            // 0x4400.
            uint8_t base = modifiers & mod_alt     ? 0x68
                           : modifiers & mod_ctrl  ? 0x5E
                           : modifiers & mod_shift ? 0x54
                                                   : 0x3B;
            return static_cast<uint16_t>((base + f - 1) << 8);
        }
        // F11 and F12 lie outside those runs, so the offset counts from 11: Alt+F12 is 0x8B + 1 =
        // 0x8C.
        uint8_t base = modifiers & mod_alt     ? 0x8B
                       : modifiers & mod_ctrl  ? 0x89
                       : modifiers & mod_shift ? 0x87
                                               : 0x85;
        return static_cast<uint16_t>((base + f - 11) << 8);
    }
    for (const Named_key& k : named_keys) {
        if (n == k.name) {
            if (modifiers & mod_alt) return k.alt;
            if (modifiers & mod_ctrl) return k.ctrl;
            if (modifiers & mod_shift) return k.shift;
            return k.plain;
        }
    }
    return 0;
}
