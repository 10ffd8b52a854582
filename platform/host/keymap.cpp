// The PC keys both front ends type: a key of the main block with its
// modifiers, and typed characters (window text input, UTF-8 from a
// terminal). Pure functions of their arguments, so the window, the terminal
// and the tests agree on every key; the window's SDL keys are in
// window/window_keys.cpp, the terminal's byte sequences in
// terminal/terminal_keys.cpp.
#include "platform/host/keymap.h"

#include <cstring>

#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"
#include "platform/machine/utf8.h"

// The character a US keyboard's Shift gives on a key that is not a letter.
static char us_shifted(char c)
{
    static const char plain[] = "1234567890-=[]\\;',./`";
    static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    const char* p = std::strchr(plain, c);
    return (p != nullptr && c != 0) ? shifted[p - plain] : c;
}

// Ctrl with a key that is not a letter: only these give a character on a PC.
static uint16_t ctrl_sign(char c)
{
    switch (c) {
    case '2': return keymap_entry(0x03, 0x00);
    case '6': return keymap_entry(0x07, 0x1E);
    case '-': return keymap_entry(0x0C, 0x1F);
    case '[': return keymap_entry(0x1A, 0x1B);
    case ']': return keymap_entry(0x1B, 0x1D);
    case '\\': return keymap_entry(0x2B, 0x1C);
    case ' ': return keymap_entry(scan::space, ' ');
    default: return 0;
    }
}

// Alt with a key that is not a letter or digit (function 0 of the BIOS).
static uint16_t alt_sign(char c)
{
    switch (c) {
    case '-': return keymap_entry(0x82, 0x00);
    case '=': return keymap_entry(0x83, 0x00);
    case ' ': return keymap_entry(scan::space, ' ');
    default: return 0;
    }
}

static bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

uint16_t keymap_main_block_key(char c, unsigned modifiers)
{
    if (modifiers & mod_alt) {
        if (is_letter(c) || is_digit(c)) return key_entry_alt(static_cast<uint8_t>(c));
        return alt_sign(c);
    }
    if (modifiers & mod_ctrl) {
        if (is_letter(c)) return key_entry_ctrl(static_cast<uint8_t>(c));
        return ctrl_sign(c);
    }
    if (modifiers & mod_shift) {
        if (is_letter(c)) return key_entry_for_char(static_cast<uint8_t>(c - 'a' + 'A'));
        return key_entry_for_char(static_cast<uint8_t>(us_shifted(c)));
    }
    return key_entry_for_char(static_cast<uint8_t>(c));
}

uint16_t keymap_text_char(char32_t u)
{
    if (u >= 0x20 && u < 0x7F) return key_entry_for_char(static_cast<uint8_t>(u));
    if (u < 0x80) return 0;  // control characters come as keys, not text
    int c = unicode_to_cp437(u);
    if (c <= 0 || c > 255) return 0;
    return static_cast<uint16_t>(c);  // scan 0, as Alt with keypad digits types it
}

std::vector<uint16_t> keymap_text(const char* utf8)
{
    std::vector<uint16_t> out;
    if (utf8 == nullptr) return out;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(utf8);
    int n = static_cast<int>(std::strlen(utf8));
    int i = 0;
    while (i < n) {
        int len = utf8_sequence_length(b[i]);
        if (len == 0 || i + len > n) {
            ++i;
            continue;
        }
        size_t at = 0;
        long u = utf8_decode(b + i, static_cast<size_t>(len), at);
        if (u < 0) {
            ++i;
            continue;
        }
        if (uint16_t e = keymap_text_char(static_cast<char32_t>(u))) out.push_back(e);
        i += len;
    }
    return out;
}
