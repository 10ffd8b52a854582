// The ANSI terminal: a byte-at-a-time state machine over the text console.
// It keeps no attribute of its own; SGR changes the console's text_attr in
// place, so every console write and erase uses it.
#include "viewer/ansi/ansi.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

namespace {

constexpr uint8_t esc = 27;
constexpr int param_slots = 10;
constexpr int collected_max = 255;

// The bell of the default control hook: tone, length and the silence after it.
constexpr unsigned bell_hz = 500;
constexpr unsigned bell_ms = 50;
constexpr unsigned bell_gap_ms = 50;

// A call the interpreter has left for ansi_put_char / ansi_put_chars to
// make before the next byte: the bell's waits and every hook. The
// interpreter itself thus never waits nor calls through a slot, and in the
// page's build (Asyncify) it is not instrumented.
enum class Due : uint8_t { none, bell, control, reply, key_definition, music };

}  // namespace

// The slots start with their defaults, which ansi_init installs again.
Text_hook reply_hook = reply_to_keyboard;
Text_hook key_define_hook = ignore_text;
Char_hook control_hook = control_char;
Char_hook echo_hook = ignore_char;
Text_hook music_hook = ignore_text;

// The terminal as a text device (opened for output by ansi_init).
Text_device ansi_device = {};

// Where the interpreter stands between two bytes.
static Seq_state seq_state = Seq_state::Text;
// Parameters 1-10 of the sequence in progress (index 0 is parameter 1).
static uint16_t params[param_slots] = {};
// Number (1-10) of the parameter being filled; 0 before the first ESC [.
static uint16_t param_count = 0;
// Quoted strings and music strings of the sequence in progress; kept from
// one ESC [ to the next.
static char collected[collected_max] = {};
// Characters held in collected.
static uint8_t collected_len = 0;
// The quote that opened the current quoted string.
static uint8_t quote_char = 0;
// Cursor saved by ESC [ s; 0,0 before the first one, which goto_xy ignores.
static uint16_t saved_x = 0;
// Row half of the saved cursor.
static uint16_t saved_y = 0;
// While on, text_attr is held with its halves exchanged.
static bool reverse_video = false;
// Set by ESC [ 7 h, cleared by ESC [ 7 l; the console always wraps regardless.
static bool line_wrap = false;
// The call left for after the byte just interpreted (Due).
static Due due = Due::none;
// The control byte for a replaced control hook (Due::control).
static uint8_t due_char = 0;
// The cursor-position report for the reply hook (Due::reply).
static char reply_text[16] = {};
static uint8_t reply_len = 0;

// --- Small pieces --------------------------------------------------------

static void default_control(uint8_t c);

[[gnu::noinline]] static void ring_bell()
{
    speaker_off();
    speaker_tone(bell_hz);
    delay_ms(bell_ms);
    speaker_off();
    delay_ms(bell_gap_ms);
}

static inline void collect(uint8_t c)
{
    if (collected_len < collected_max) collected[collected_len++] = static_cast<char>(c);
}

// Bytes 0-32 go to the control hook, the rest are glyphs at the cursor. The
// default hook is taken here, inline; a replaced one is called once the
// byte is done.
static inline void output(uint8_t c)
{
    if (c > 32) {
        put_text_char(c);
    } else if (control_hook == control_char) {
        default_control(c);
    } else {
        due = Due::control;
        due_char = c;
    }
}

static inline uint8_t swap_halves(uint8_t a) { return static_cast<uint8_t>((a << 4) | (a >> 4)); }

// ANSI colour order (black, red, green, yellow, blue, ...) to the PC's:
// bits 0 and 2 trade places.
static inline uint8_t pc_colour(unsigned ansi)
{
    return static_cast<uint8_t>(((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2));
}

static int window_width() { return window_right() - window_left() + 1; }
static int window_height() { return window_bottom() - window_top() + 1; }

// --- Set graphic rendition --------------------------------------------------

static inline void apply_rendition(uint16_t p)
{
    // Parameters act on the unreversed attribute.
    if (reverse_video) text_attr = swap_halves(text_attr);
    uint8_t a = text_attr;
    switch (p) {
    case 0:
        a = 0x07;
        reverse_video = false;
        break;
    case 1: a |= 0x08; break;
    case 2:
    case 22: a &= static_cast<uint8_t>(~0x08); break;
    case 4: a = static_cast<uint8_t>((a & ~0x07) | 1); break;
    case 5: a |= 0x80; break;
    case 7: reverse_video = true; break;
    case 24: a = static_cast<uint8_t>((a & ~0x07) | 4); break;
    case 25: a &= static_cast<uint8_t>(~0x80); break;
    case 27: reverse_video = false; break;
    default:
        if (p >= 30 && p <= 37)
            a = static_cast<uint8_t>((a & ~0x07) | pc_colour(p - 30));
        else if (p >= 40 && p <= 47)
            a = static_cast<uint8_t>((a & ~0x70) | (pc_colour(p - 40) << 4));
        break;
    }
    text_attr = reverse_video ? swap_halves(a) : a;
}

// --- Commands on the final byte ---------------------------------------------

bool stuff_key(uint16_t code) { return machine() && ring_put(code); }

void stuff_text(std::string_view text)
{
    for (char ch : text)
        if (!stuff_key(static_cast<uint8_t>(ch))) break;
}

std::string number_text(int32_t n) { return std::to_string(n); }

// ESC [ row ; column R, left for the reply hook.
static void cursor_report()
{
    std::string reply;
    reply += static_cast<char>(esc);
    reply += '[';
    reply += number_text(where_y());
    reply += ';';
    reply += number_text(where_x());
    reply += 'R';
    reply_len = static_cast<uint8_t>(reply.copy(reply_text, sizeof reply_text));
    due = Due::reply;
}

void clear_region(int x1, int y1, int x2, int y2)
{
    if (x2 < x1 || y2 < y1) return;
    if (x1 < 1 || y1 < 1 || x2 > screen_columns() || y2 > screen_rows()) return;
    // A BIOS clear of the rectangle: cells only, window and cursor untouched.
    bios_scroll(false, y1 - 1, x1 - 1, y2 - 1, x2 - 1, 0, text_attr);
}

static void erase_display(uint16_t p1)
{
    const int x = where_x(), y = where_y();
    const int left = window_left(), top = window_top();
    const int right = window_right(), bottom = window_bottom();
    const int row = top + y - 1;  // absolute cursor row
    switch (p1) {
    case 0:
        clear_eol();
        clear_region(left, row + 1, right, bottom);
        break;
    case 1:
        clear_region(left, row, left + x - 1, row);
        clear_region(left, top, right, row - 1);
        break;
    case 2: clear_screen(); break;
    default: break;
    }
}

static void erase_line(uint16_t p1)
{
    const int x = where_x(), y = where_y();
    const int left = window_left(), row = window_top() + y - 1;
    switch (p1) {
    case 0: clear_eol(); break;
    case 1: clear_region(left, row, left + x - 2, row); break;
    case 2: clear_region(left, row, window_right(), row); break;
    default: break;
    }
}

// Inserting or deleting more lines than stand from the cursor row to the
// window's bottom changes nothing more, so a huge count costs no more than that.
static int line_repeats(uint16_t n)
{
    const int rows_left = window_height() - where_y() + 1;
    return n < rows_left ? n : rows_left;
}

// Every final byte but the colour change's "m" (end_sequence takes that).
[[gnu::noinline]] static void final_byte(uint8_t c)
{
    seq_state = Seq_state::Text;
    const uint16_t p1 = params[0];
    const int n = p1 == 0 ? 1 : p1;
    switch (c) {
    case 'A': {
        const int y = where_y();
        goto_xy(where_x(), n >= y ? 1 : y - n);
        break;
    }
    case 'B': {
        const int y = where_y() + n, h = window_height();
        goto_xy(where_x(), y > h ? h : y);
        break;
    }
    case 'C': {
        const int x = where_x() + n, w = window_width();
        goto_xy(x > w ? w : x, where_y());
        break;
    }
    case 'D': {
        const int x = where_x();
        goto_xy(n >= x ? 1 : x - n, where_y());
        break;
    }
    case 'H':
    case 'f': {
        int row = p1 == 0 ? 1 : p1;
        int col = params[1] == 0 ? 1 : params[1];
        if (row > window_height()) row = window_height();
        if (col > window_width()) col = window_width();
        goto_xy(col, row);
        break;
    }
    case 'J': erase_display(p1); break;
    case 'K': erase_line(p1); break;
    case 'L':
        for (int i = line_repeats(p1); i > 0; i--) insert_line();
        break;
    case 'M':
        for (int i = line_repeats(p1); i > 0; i--) delete_line();
        break;
    case '@':
    case 'P':
    case 'R':
        // A cursor-position report that comes back is consumed unseen.
        break;
    case 'p': due = Due::key_definition; break;
    case 'h':
    case 'l':
        if (p1 <= 3)
            text_mode(p1);
        else if (p1 == 7)
            line_wrap = c == 'h';
        break;
    case 'n':
        if (p1 == 6) cursor_report();
        break;
    case 's':
        saved_x = static_cast<uint16_t>(where_x());
        saved_y = static_cast<uint16_t>(where_y());
        break;
    case 'u': goto_xy(saved_x, saved_y); break;
    default: output(c); break;
    }
}

// The final byte of a sequence. Colour changes are most of a drawing's
// sequences: they are handled here, away from the other commands' larger
// frame. Not inline: the bytes before the final one then need no frame in
// ansi_put_char.
[[gnu::noinline]] static void end_sequence(uint8_t c)
{
    if (c != 'm') {
        final_byte(c);
        return;
    }
    seq_state = Seq_state::Text;
    for (int i = 0; i < param_count && i < param_slots; i++) apply_rendition(params[i]);
}

// --- The interpreter ---------------------------------------------------------

static inline void next_param()
{
    if (param_count < param_slots) param_count++;
}

// The states in which digits, ";" and a final byte are looked for.
static inline bool in_parameters(Seq_state state)
{
    constexpr unsigned states = 1u << static_cast<unsigned>(Seq_state::SequenceStart) |
                                1u << static_cast<unsigned>(Seq_state::ParamStart) |
                                1u << static_cast<unsigned>(Seq_state::ParamNext) |
                                1u << static_cast<unsigned>(Seq_state::Digits);
    return (states >> static_cast<unsigned>(state)) & 1u;
}

// One byte, inlined into ansi_put_char and the loop below. A bell or a hook
// is not called here but left due: nothing the interpreter calls waits.
[[gnu::always_inline]] static inline void interpret_byte(uint8_t c)
{
    const Seq_state state = seq_state;
    // Most bytes are text between sequences: glyphs go straight to the console.
    if (state == Seq_state::Text && c > 32) {
        put_text_char(c);
        return;
    }
    // ESC abandons whatever is in progress, in every state.
    if (c == esc) {
        seq_state = Seq_state::Escape;
        return;
    }
    // Within a sequence the byte, not the state, decides most: digits and
    // ";" act alike in the four parameter states but for what the state says
    // (a digit starts the number or adds to it), which is taken as a value,
    // not as a branch.
    if (in_parameters(state)) {
        const bool in_number = state == Seq_state::Digits;
        if (c >= '0' && c <= '9') {
            uint16_t& p = params[param_count - 1];
            p = static_cast<uint16_t>(p * (in_number ? 10u : 0u) + (c - '0'));
            seq_state = Seq_state::Digits;
            return;
        }
        if (c == ';') {
            next_param();
            seq_state = in_number ? Seq_state::ParamNext : Seq_state::ParamStart;
            return;
        }
        if (state == Seq_state::SequenceStart) {
            if (c == '=' || c == '?') {
                seq_state = Seq_state::ParamStart;
                return;
            }
            if (c == 'M') {
                seq_state = Seq_state::Music;
                return;
            }
        }
        if (!in_number && (c == '"' || c == '\'')) {
            quote_char = c;
            collect(c);
            seq_state = Seq_state::Quoted;
            return;
        }
        end_sequence(c);
        return;
    }
    switch (state) {
    case Seq_state::Text: output(c); return;
    case Seq_state::Escape:
        if (c == '[') {
            collected_len = 0;
            param_count = 1;
            std::memset(params, 0, sizeof params);
            seq_state = Seq_state::SequenceStart;
        } else {
            seq_state = Seq_state::Text;
            output(c);
        }
        return;
    case Seq_state::Quoted:
        collect(c);
        if (c == quote_char) seq_state = Seq_state::ParamNext;
        return;
    case Seq_state::Music:
        // The 03h ends the music string.
        if (c == 3) {
            seq_state = Seq_state::Text;
            due = Due::music;
        } else {
            collect(c);
        }
        return;
    default: return;
    }
}

// Makes the call the last byte left due. The slot is read now, and what
// the hook gets is copied first: a hook may feed the interpreter again.
[[gnu::noinline]] static void call_due()
{
    const Due d = due;
    due = Due::none;
    switch (d) {
    case Due::none: break;
    case Due::bell: ring_bell(); break;
    case Due::control:
        if (control_hook) control_hook(due_char);
        break;
    case Due::reply: {
        char text[sizeof reply_text];
        std::memcpy(text, reply_text, reply_len);
        if (reply_hook) reply_hook(std::string_view(text, reply_len));
        break;
    }
    case Due::key_definition:
    case Due::music: {
        char text[collected_max];
        const std::size_t len = collected_len;
        std::memcpy(text, collected, len);
        const Text_hook hook = d == Due::music ? music_hook : key_define_hook;
        if (hook) hook(std::string_view(text, len));
        break;
    }
    }
}

// The bytes up to the first that leaves a call due, that one included:
// returns how many it took. Kept apart from ansi_put_chars, which makes the
// call: in the page's build (Asyncify) only a function that may wait, or
// calls through a slot, saves its state around its calls, and this one,
// where the bytes go, does neither. (Called from two places there, so the
// page's link does not inline it: it inlines a function called from one
// place whatever its size.)
[[gnu::noinline]] static std::size_t interpret(const uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count;) {
        interpret_byte(bytes[i++]);
        if (due != Due::none) return i;
    }
    return count;
}

void ansi_put_char(uint8_t c)
{
    // Most bytes are text between sequences: glyphs go straight to the console.
    if (seq_state == Seq_state::Text && c > 32) {
        put_text_char(c);
        return;
    }
    interpret_byte(c);
    if (due != Due::none) [[unlikely]]
        call_due();
}

void ansi_put_chars(const uint8_t* bytes, std::size_t count)
{
    std::size_t taken = interpret(bytes, count);
    while (due != Due::none) {
        call_due();
        bytes += taken;
        count -= taken;
        taken = interpret(bytes, count);
    }
}

Seq_state ansi_seq_state() { return seq_state; }
bool ansi_reverse_video() { return reverse_video; }

// --- Control bytes -------------------------------------------------------------

// Bell (left due), backspace and tab.
[[gnu::noinline]] static void bell_backspace_tab(uint8_t c)
{
    switch (c) {
    case 7: due = Due::bell; break;
    case 8:
        if (where_x() >= 2) {
            put_text_char(8);
            put_text_char(' ');
            put_text_char(8);
        }
        break;
    case 9:
        if (where_x() <= 70) {
            // To the next of columns 9, 17, ..., 73, or the window's last column.
            const int last = window_width();
            for (;;) {
                const int x = where_x();
                if (x >= last) break;
                goto_xy(x + 1, where_y());
                if (where_x() != x + 1) break;  // the console refused: never spin
                if (where_x() % 8 == 1) break;
            }
        }
        break;
    default: break;
    }
}

// The default control hook as the interpreter takes it. Small, so it is
// inlined there for the spaces and line ends that are most of what it gets.
static void default_control(uint8_t c)
{
    if (c >= 7 && c <= 9)
        bell_backspace_tab(c);
    else
        put_text_char(c);
}

// --- Default hooks -----------------------------------------------------------

// Called as a hook, not by the interpreter: the bell rings at once.
void control_char(uint8_t c)
{
    if (c == 7)
        ring_bell();
    else
        default_control(c);
}

void reply_to_keyboard(std::string_view text) { stuff_text(text); }
void ignore_text(std::string_view) {}
void ignore_char(uint8_t) {}

// --- The text device -------------------------------------------------------------

// Hands every buffered character to the interpreter, then to the echo hook.
static int ansi_device_output(Text_device& device)
{
    // Taken out first, so a hook that writes to the device again cannot
    // disturb the characters being handed on.
    uint8_t chars[device_buffer_size];
    const std::size_t count = device.fill < device_buffer_size ? device.fill : device_buffer_size;
    std::memcpy(chars, device.buffer, count);
    device.fill = 0;
    for (std::size_t i = 0; i < count; i++) {
        ansi_put_char(chars[i]);
        if (echo_hook) echo_hook(chars[i]);
    }
    return 0;
}

// Reading the terminal meets its end at once.
static int ansi_device_input(Text_device& device)
{
    device.fill = 0;
    device.read_pos = 0;
    return 0;
}

static int ansi_device_open(Text_device& device)
{
    if (device.mode == Device_mode::output) {
        device.transfer = ansi_device_output;
        device.flush = ansi_device_output;
    } else {
        device.transfer = ansi_device_input;
        device.flush = ansi_device_input;
    }
    return 0;
}

static int ansi_device_close(Text_device&) { return 0; }

int device_open(Text_device& device, Device_mode mode)
{
    if (device.mode != Device_mode::closed) device_close(device);
    if (mode == Device_mode::closed || !device.open) return 1;
    device.mode = mode;
    device.fill = 0;
    device.read_pos = 0;
    return device.open(device);
}

int device_write(Text_device& device, std::string_view text)
{
    if (device.mode != Device_mode::output || !device.transfer) return 1;
    int result = 0;
    for (char ch : text) {
        device.buffer[device.fill++] = static_cast<uint8_t>(ch);
        if (device.fill >= device_buffer_size) {
            result |= device.transfer(device);
            // A transfer routine that kept its buffer full cannot take more.
            if (device.fill >= device_buffer_size) return result | 1;
        }
    }
    if (device.flush) result |= device.flush(device);
    return result;
}

bool device_read(Text_device& device, uint8_t& c)
{
    if (device.mode != Device_mode::input || !device.transfer) return false;
    if (device.read_pos >= device.fill) {
        if (device.transfer(device) != 0) return false;
        if (device.read_pos >= device.fill) return false;
    }
    c = device.buffer[device.read_pos++];
    return true;
}

int device_close(Text_device& device)
{
    int result = 0;
    if (device.mode == Device_mode::output && device.fill > 0 && device.transfer)
        result |= device.transfer(device);
    if (device.close) result |= device.close(device);
    device.mode = Device_mode::closed;
    return result;
}

// --- Start-up -----------------------------------------------------------------

void ansi_init()
{
    ansi_device = Text_device{};
    ansi_device.handle = -1;
    ansi_device.open = ansi_device_open;
    ansi_device.close = ansi_device_close;
    device_open(ansi_device, Device_mode::output);

    reply_hook = reply_to_keyboard;
    key_define_hook = ignore_text;
    control_hook = control_char;
    echo_hook = ignore_char;
    music_hook = ignore_text;

    line_wrap = true;
}

void ansi_reset()
{
    seq_state = Seq_state::Text;
    due = Due::none;
    std::memset(params, 0, sizeof params);
    param_count = 0;
    collected_len = 0;
    quote_char = 0;
    saved_x = 0;
    saved_y = 0;
    reverse_video = false;
    line_wrap = true;
}
