// Host keys to BIOS keyboard entries, and terminal cells to terminal bytes.
// Everything here is a pure function of its arguments, so the window, the
// terminal and the tests agree on every key.
#include "platform/host/keymap.h"

#include <cstdio>
#include <cstring>

#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"
#include "platform/machine/utf8.h"

#include <SDL2/SDL_keycode.h>

static uint16_t entry(uint8_t scan_code, uint8_t ch) { return static_cast<uint16_t>(scan_code << 8 | ch); }

// The character a US keyboard's Shift gives on a key that is not a letter.
static char us_shifted(char c) {
    static const char plain[] = "1234567890-=[]\\;',./`";
    static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    const char* p = std::strchr(plain, c);
    return (p != nullptr && c != 0) ? shifted[p - plain] : c;
}

// Ctrl with a key that is not a letter: only these give a character on a PC.
static uint16_t ctrl_sign(char c) {
    switch (c) {
    case '2': return entry(0x03, 0x00);
    case '6': return entry(0x07, 0x1E);
    case '-': return entry(0x0C, 0x1F);
    case '[': return entry(0x1A, 0x1B);
    case ']': return entry(0x1B, 0x1D);
    case '\\': return entry(0x2B, 0x1C);
    case ' ': return entry(scan::space, ' ');
    default: return 0;
    }
}

// Alt with a key that is not a letter or digit (function 0 of the BIOS).
static uint16_t alt_sign(char c) {
    switch (c) {
    case '-': return entry(0x82, 0x00);
    case '=': return entry(0x83, 0x00);
    case ' ': return entry(scan::space, ' ');
    default: return 0;
    }
}

static bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A key of the main block that carries ASCII `c` (lower case for letters).
static uint16_t main_block_key(char c, unsigned modifiers) {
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


// Modifiers of an xterm-style parameter (1 + shift*1 + alt*2 + ctrl*4 + meta*8).
static unsigned xterm_modifiers(int param) {
    if (param < 2) return mod_none;
    int bits = param - 1;
    unsigned m = mod_none;
    if (bits & 1) m |= mod_shift;
    if (bits & (2 | 8)) m |= mod_alt;
    if (bits & 4) m |= mod_ctrl;
    return m;
}

// The named key for the final byte of a cursor or function key sequence.
static const char* final_byte_key(uint8_t f) {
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
    case 'M': return "Enter";   // keypad Enter in application mode
    default: return nullptr;
    }
}

// The named key of a "CSI n ~" sequence.
static const char* tilde_key(int n) {
    switch (n) {
    case 1: case 7: return "Home";
    case 2: return "Ins";
    case 3: return "Del";
    case 4: case 8: return "End";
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
static uint16_t terminal_byte(uint8_t c, unsigned modifiers) {
    switch (c) {
    case 0x0D: return key_entry_named("Enter", modifiers);
    case 0x09: return key_entry_named("Tab", modifiers);
    case 0x7F:
    case 0x08: return key_entry_named("Backspace", modifiers);
    case 0x0A: return (modifiers & mod_alt) ? 0 : entry(scan::enter, 0x0A);   // Ctrl+Enter
    case 0x00: return (modifiers & mod_alt) ? 0 : entry(0x03, 0x00);          // Ctrl+2 / Ctrl+Space
    case 0x1C: return (modifiers & mod_alt) ? 0 : entry(0x2B, 0x1C);
    case 0x1D: return (modifiers & mod_alt) ? 0 : entry(0x1B, 0x1D);
    case 0x1E: return (modifiers & mod_alt) ? 0 : entry(0x07, 0x1E);
    case 0x1F: return (modifiers & mod_alt) ? 0 : entry(0x0C, 0x1F);
    default: break;
    }
    if (c >= 1 && c <= 26) {
        if (modifiers & mod_alt) return key_entry_alt(static_cast<uint8_t>('a' + c - 1));
        return key_entry_ctrl(static_cast<uint8_t>('a' + c - 1));
    }
    if (c >= 0x20 && c < 0x7F) {
        if (modifiers & mod_alt) {
            if (is_letter(c) || is_digit(c)) return key_entry_alt(c);
            return alt_sign(static_cast<char>(c));
        }
        return key_entry_for_char(c);
    }
    return 0;
}

// ESC [ ... : parameters, intermediates, one final byte. Returns the length
// (0 when incomplete) and the entry.
static int terminal_csi(const uint8_t* b, int n, uint16_t& out) {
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
            if (count <= 4 && params[count - 1] < 10000) params[count - 1] = params[count - 1] * 10 + (b[i] - '0');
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
        return i;   // broken sequence: drop what came so far, the byte starts anew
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
static int terminal_ss3(const uint8_t* b, int n, uint16_t& out) {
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


// --- Window keys ---------------------------------------------------------

// The keypad keys of the digits 0-9.
static const SDL_Keycode keypad_digit_keys[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                                  SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
// Scan codes of the keypad digits 0-9 (the same keys as the cursor keys).
static const uint8_t keypad_digit_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
// The cursor key of each keypad digit when Num Lock is off (5 has none).
static const char* const keypad_digit_names[10] = {"Ins", "End", "Down", "PgDn", "Left",
                                                   nullptr, "Right", "Home", "Up", "PgUp"};

int keymap_sdl_keypad_digit(int32_t keycode) {
    for (int d = 0; d < 10; ++d)
        if (keypad_digit_keys[d] == keycode) return d;
    return -1;
}

static const char* sdl_named_key(int32_t keycode) {
    switch (keycode) {
    case SDLK_RETURN: return "Enter";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_INSERT: return "Ins";
    case SDLK_DELETE: return "Del";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return nullptr;
    }
}

uint16_t keymap_sdl_key(int32_t keycode, unsigned modifiers, bool num_lock) {
    if (const char* name = sdl_named_key(keycode)) return key_entry_named(name, modifiers);
    int digit = keymap_sdl_keypad_digit(keycode);
    if (digit >= 0) {
        // Shift inverts Num Lock on the keypad, as on a PC.
        bool digits = num_lock != ((modifiers & mod_shift) != 0);
        if (modifiers & (mod_alt | mod_ctrl)) {
            if (modifiers & mod_alt) return 0;   // Alt+digits compose a code instead
            const char* name = keypad_digit_names[digit];
            return name ? key_entry_named(name, mod_ctrl) : 0;
        }
        if (digits) return entry(keypad_digit_scans[digit], static_cast<uint8_t>('0' + digit));
        const char* name = keypad_digit_names[digit];
        return name ? key_entry_named(name) : 0;
    }
    switch (keycode) {
    case SDLK_KP_ENTER: return key_entry_named("Enter", modifiers);
    case SDLK_KP_PERIOD:
        if (num_lock != ((modifiers & mod_shift) != 0) && !(modifiers & (mod_alt | mod_ctrl)))
            return entry(0x53, '.');
        return key_entry_named("Del", modifiers & ~mod_shift);
    case SDLK_KP_DIVIDE: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : entry(0x35, '/');
    case SDLK_KP_MULTIPLY: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : entry(0x37, '*');
    case SDLK_KP_MINUS: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : entry(0x4A, '-');
    case SDLK_KP_PLUS: return (modifiers & (mod_alt | mod_ctrl)) ? 0 : entry(0x4E, '+');
    default: break;
    }
    if (keycode >= 0x20 && keycode < 0x7F) {
        char c = static_cast<char>(keycode);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return main_block_key(c, modifiers);
    }
    return 0;
}

bool keymap_sdl_is_break(int32_t keycode, unsigned modifiers) {
    return keycode == SDLK_PAUSE && (modifiers & mod_ctrl) && !(modifiers & mod_alt);
}

bool keymap_sdl_is_text(int32_t keycode, unsigned modifiers) {
    // Keys of a layout's own characters (é on a French keyboard) are text too.
    bool character = (keycode & SDLK_SCANCODE_MASK) == 0 && keycode >= 0x20 && keycode != 0x7F;
    return character && !(modifiers & (mod_ctrl | mod_alt));
}

uint16_t keymap_text_char(char32_t u) {
    if (u >= 0x20 && u < 0x7F) return key_entry_for_char(static_cast<uint8_t>(u));
    if (u < 0x80) return 0;   // control characters come as keys, not text
    int c = unicode_to_cp437(u);
    if (c <= 0 || c > 255) return 0;
    return static_cast<uint16_t>(c);   // scan 0, as Alt with keypad digits types it
}

std::vector<uint16_t> keymap_text(const char* utf8) {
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

// --- Alt with keypad digits -------------------------------------------------

void alt_compose_digit(Alt_compose& c, int digit) {
    if (digit < 0 || digit > 9) return;
    // The BIOS keeps the code in one byte: 256 wraps to 0.
    c.value = (c.value * 10 + static_cast<unsigned>(digit)) & 0xFF;
    ++c.digits;
}

uint16_t alt_compose_release(Alt_compose& c) {
    uint16_t e = (c.digits > 0 && c.value != 0) ? static_cast<uint16_t>(c.value) : 0;
    alt_compose_cancel(c);
    return e;
}

void alt_compose_cancel(Alt_compose& c) {
    c.digits = 0;
    c.value = 0;
}

// --- Terminal keys -------------------------------------------------------

int keymap_terminal(const uint8_t* b, int n, bool complete, uint16_t& out) {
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
        if (c1 == '[') used = terminal_csi(b, n, out);
        else if (c1 == 'O') used = terminal_ss3(b, n, out);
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

// --- Terminal cells ------------------------------------------------------

void term_cells_update(const std::vector<Term_cell>& old, const std::vector<Term_cell>& now, int cols, int rows,
                       std::string& out) {
    if (cols <= 0 || rows <= 0 || now.size() < static_cast<size_t>(cols) * rows) return;
    bool known = old.size() == now.size();
    // Where the terminal's cursor is after our last write; -1: unknown.
    int at_row = -1, at_col = -1;
    bool colours_known = false;
    uint32_t fg = 0, bg = 0;
    char buf[64];
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            size_t i = static_cast<size_t>(r) * cols + c;
            const Term_cell& cell = now[i];
            if (known && old[i] == cell) continue;
            if (r != at_row || c != at_col) {
                std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1);
                out += buf;
            }
            if (!colours_known || cell.fg != fg || cell.bg != bg) {
                std::snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", (cell.fg >> 16) & 255,
                              (cell.fg >> 8) & 255, cell.fg & 255, (cell.bg >> 16) & 255, (cell.bg >> 8) & 255,
                              cell.bg & 255);
                out += buf;
                fg = cell.fg;
                bg = cell.bg;
                colours_known = true;
            }
            char32_t g = cell.glyph;
            if (g < 0x20 || g == 0x7F || (g >= 0x80 && g < 0xA0)) g = U' ';   // never send a control
            utf8_append(out, g);
            at_row = r;
            at_col = c + 1;
            // Past the last column the terminal's cursor is not where we think.
            if (at_col >= cols) at_row = -1;
        }
    }
}
