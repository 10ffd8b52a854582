// The terminal's keys: raw input bytes (control characters, ESC prefixes
// for Alt, xterm and Linux console sequences, UTF-8 text) into the same BIOS
// entries the window gives.
#include "platform/host/terminal/terminal_keys.h"

#include "platform/host/keymap.h"
#include "platform/machine/keys.h"
#include "platform/machine/utf8.h"

static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Modifiers of an xterm-style parameter (1 + shift*1 + alt*2 + ctrl*4 + meta*8).
static unsigned xterm_modifiers(int param)
{
    if (param < 2) return mod_none;
    int bits = param - 1;
    unsigned m = mod_none;
    if (bits & 1) m |= mod_shift;
    if (bits & (2 | 8)) m |= mod_alt;
    if (bits & 4) m |= mod_ctrl;
    return m;
}

// The named key for the final byte of a cursor or function key sequence.
static const char* final_byte_key(uint8_t f)
{
    switch (f) {
    case 'A': return "Up";
    case 'B': return "Down";
    case 'C': return "Right";
    case 'D': return "Left";
    case 'H': return "Home";
    case 'F': return "End";
    case 'P': return "F1";
    case 'Q': return "F2";
    case 'R': return "F3";
    case 'S': return "F4";
    case 'M': return "Enter";  // keypad Enter in application mode
    default: return nullptr;
    }
}

// The named key of a "CSI n ~" sequence.
static const char* tilde_key(int n)
{
    switch (n) {
    case 1:
    case 7: return "Home";
    case 2: return "Ins";
    case 3: return "Del";
    case 4:
    case 8: return "End";
    case 5: return "PgUp";
    case 6: return "PgDn";
    case 11: return "F1";
    case 12: return "F2";
    case 13: return "F3";
    case 14: return "F4";
    case 15: return "F5";
    case 17: return "F6";
    case 18: return "F7";
    case 19: return "F8";
    case 20: return "F9";
    case 21: return "F10";
    case 23: return "F11";
    case 24: return "F12";
    default: return nullptr;
    }
}

// A single byte of raw input with `modifiers` already held (Alt from an ESC prefix).
static uint16_t terminal_byte(uint8_t c, unsigned modifiers)
{
    switch (c) {
    case 0x0D: return key_entry_named("Enter", modifiers);
    case 0x09: return key_entry_named("Tab", modifiers);
    case 0x7F:
    case 0x08: return key_entry_named("Backspace", modifiers);
    case 0x0A: return (modifiers & mod_alt) ? 0 : keymap_entry(scan::enter, 0x0A);  // Ctrl+Enter
    case 0x00: return (modifiers & mod_alt) ? 0 : keymap_entry(0x03, 0x00);         // Ctrl+2 / Ctrl+Space
    case 0x1C: return (modifiers & mod_alt) ? 0 : keymap_entry(0x2B, 0x1C);
    case 0x1D: return (modifiers & mod_alt) ? 0 : keymap_entry(0x1B, 0x1D);
    case 0x1E: return (modifiers & mod_alt) ? 0 : keymap_entry(0x07, 0x1E);
    case 0x1F: return (modifiers & mod_alt) ? 0 : keymap_entry(0x0C, 0x1F);
    default: break;
    }
    if (c >= 1 && c <= 26) {
        if (modifiers & mod_alt) return key_entry_alt(static_cast<uint8_t>('a' + c - 1));
        return key_entry_ctrl(static_cast<uint8_t>('a' + c - 1));
    }
    if (c >= 0x20 && c < 0x7F) return keymap_main_block_key(static_cast<char>(c), modifiers);
    return 0;
}

// ESC [ ... : parameters, intermediates, one final byte. Returns the length
// (0 when incomplete) and the entry.
static int terminal_csi(const uint8_t* b, int n, uint16_t& out)
{
    int i = 2;
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (i < n && b[i] == '[') {
        if (i + 1 >= n) return 0;
        uint8_t f = b[i + 1];
        if (f >= 'A' && f <= 'E') {
            static const char* names[] = {"F1", "F2", "F3", "F4", "F5"};
            out = key_entry_named(names[f - 'A']);
        }
        return i + 2;
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool private_marker = false;
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) {
        if (is_digit(b[i])) {
            if (count == 0) count = 1;
            if (count <= 4 && params[count - 1] < 10000)
                params[count - 1] = params[count - 1] * 10 + (b[i] - '0');
        } else if (b[i] == ';') {
            if (count == 0) count = 1;
            ++count;
        } else {
            private_marker = true;
        }
        ++i;
    }
    while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i >= n) return 0;
    uint8_t f = b[i];
    if (f < 0x40 || f > 0x7E) {
        return i;  // broken sequence: drop what came so far, the byte starts anew
    }
    if (private_marker || count > 4) return i + 1;
    unsigned modifiers = xterm_modifiers(count >= 2 ? params[1] : 0);
    if (f == '~') {
        if (const char* name = tilde_key(params[0])) out = key_entry_named(name, modifiers);
    } else if (f == 'Z') {
        out = key_entry_named("Tab", mod_shift);
    } else if (const char* name = final_byte_key(f)) {
        if (f != 'M') out = key_entry_named(name, modifiers);
    }
    return i + 1;
}

// ESC O x: SS3 keys (application cursor mode, F1-F4 of xterm).
static int terminal_ss3(const uint8_t* b, int n, uint16_t& out)
{
    int i = 2;
    int mod_param = 0;
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) {
        if (is_digit(b[i])) mod_param = mod_param * 10 + (b[i] - '0');
        if (mod_param > 100) mod_param = 100;
        ++i;
    }
    if (i >= n) return 0;
    uint8_t f = b[i];
    if (const char* name = final_byte_key(f)) out = key_entry_named(name, xterm_modifiers(mod_param));
    return i + 1;
}

int keymap_terminal(const uint8_t* b, int n, bool complete, uint16_t& out)
{
    out = 0;
    if (b == nullptr || n <= 0) return 0;
    uint8_t c = b[0];
    if (c == 0x1B) {
        if (n == 1) {
            if (!complete) return 0;
            out = key_entry_named("Esc");
            return 1;
        }
        uint8_t c1 = b[1];
        int used = 0;
        if (c1 == '[')
            used = terminal_csi(b, n, out);
        else if (c1 == 'O')
            used = terminal_ss3(b, n, out);
        else if (c1 == 0x1B) {
            out = key_entry_named("Esc");
            return 1;
        } else if (c1 < 0x80) {
            out = terminal_byte(c1, mod_alt);
            return 2;
        } else {
            out = key_entry_named("Esc");
            return 1;
        }
        if (used > 0) return used;
        if (!complete) return 0;
        // Esc then '[' or 'O' typed by hand: a sequence that never finished.
        out = c1 == 'O' ? key_entry_alt('o') : key_entry_named("Esc");
        return c1 == 'O' ? 2 : 1;
    }
    if (c >= 0x80) {
        int len = utf8_sequence_length(c);
        if (len == 0) return 1;
        if (n < len) {
            for (int i = 1; i < n; ++i)
                if ((b[i] & 0xC0) != 0x80) return 1;
            return complete ? 1 : 0;
        }
        size_t at = 0;
        long u = utf8_decode(b, static_cast<size_t>(len), at);
        if (u < 0) return 1;
        out = keymap_text_char(static_cast<char32_t>(u));
        return len;
    }
    out = terminal_byte(c, mod_none);
    return 1;
}
