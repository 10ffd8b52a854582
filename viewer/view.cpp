// ANSI file viewing and the prompts of menu keys 4 and 6.
#include "viewer/view.h"

#include <cstdio>
#include <cstring>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "viewer/ansi/ansi.h"
#include "viewer/colours.h"
#include "viewer/picker.h"
#include "viewer/state.h"
#include "viewer/vga/vga.h"

namespace {
constexpr int colour_pause = 11;
constexpr int end_of_text = 0x1A;
const char* const pause_frames[] = {
    "</>PAUSE</>", "<->PAUSE<->", "<\\>PAUSE<\\>", "<|>PAUSE<|>", "<->PAUSE<->",
};
}  // namespace

// Characters paced so far, so a wait can fall on every n-th of them.
static unsigned paced_characters = 0;

static const Pace& pace_of(int16_t speed)
{
    // Speeds below the table are the slowest, those above it instant.
    return pacing[speed < 1 ? 0 : speed > pace_speeds ? pace_speeds - 1 : speed - 1];
}

void pace_character(int16_t speed)
{
    const Pace& pace = pace_of(speed);
    ++paced_characters;
    if (pace.wait_ms > 0 && paced_characters % pace.every == 0) delay_ms(pace.wait_ms);
}

void pause_prompt()
{
    do {
        set_cursor_visible(false);
        text_color(colour_pause);
        for (const char* frame : pause_frames) {
            goto_xy(1, where_y());
            write_text(frame);
            delay_ms(50);
        }
    } while (!key_pressed());
    read_key();
    set_cursor_visible(true);
}

void view_ansi_file(const std::string& name)
{
    clear_screen();
    // The view ends from inside a wait when the machine ends: the file is
    // closed then too.
    Owned_file file(dos_open(name, "rb"));
    if (!file) {
        // A file that went away, or a pattern naming another folder, is no
        // reason to end the program: say so and go back to the list.
        write_line("Cannot Open File " + name);
        pause_prompt();
        return;
    }
    play_ansi(file.get());
    pause_prompt();
}

void play_ansi(FILE* file)
{
    // A block at a time: a read and a look at the machine's end for every
    // byte took more time than the interpreter itself. A view that never
    // waits looks at the end once a block; a paced one, slow anyway, still
    // after every character, as its waits do.
    uint8_t block[view_block];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file);
        const void* mark = std::memchr(block, end_of_text, got);
        const std::size_t shown =
            mark ? static_cast<std::size_t>(static_cast<const uint8_t*>(mark) - block) : got;
        if (pace_of(view_speed).wait_ms == 0) {
            // The count moves on by the block, so the waits of a slower view
            // later fall on the characters they always did.
            paced_characters += static_cast<unsigned>(shown);
            ansi_put_chars(block, shown);
            if (shown > 0) pc_check_quit();
        } else {
            for (std::size_t i = 0; i < shown; ++i) {
                pace_character(view_speed);
                ansi_put_char(block[i]);
                pc_check_quit();
            }
        }
        // A short block is the file's end, or a read error, which ends the
        // view as the end does (the caller can tell by ferror).
        if (mark || got < sizeof block) return;
    }
}

void choose_ansi()
{
    for (;;) {
        const std::string name = choose_file("Choose An Ansi :", file_spec);
        const bool cancelled = name == cancel_marker;
        const bool no_match = name == no_match_marker;
        if (!name.empty() && !cancelled && !no_match) view_ansi_file(name);
        if (no_match) {
            write_line("No Files Match FileSpec");
            pause_prompt();
        }
        clear_screen();
        if (cancelled || no_match) return;
    }
}

std::string first_word(const std::string& line)
{
    std::size_t start = 0;
    while (start < line.size() && static_cast<uint8_t>(line[start]) <= ' ') ++start;
    std::size_t end = start;
    while (end < line.size() && static_cast<uint8_t>(line[end]) > ' ') ++end;
    return line.substr(start, end - start);
}

std::optional<int16_t> parse_whole_number(const std::string& word)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    if (i == word.size()) return std::nullopt;
    uint32_t value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        value = (value * 10 + static_cast<uint32_t>(word[i] - '0')) & 0xFFFF;
    }
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void ask_view_speed()
{
    text_color(colour_heading);
    write_text("What Speed Would You Like To View At [1(Slow)-4(Fast)] : [ ]");
    goto_xy(59, 1);
    text_color(colour_input);
    // Anything that is not a whole number keeps the speed there was rather
    // than ending the program.
    if (std::optional<int16_t> speed = read_whole_number()) view_speed = *speed;
}

std::optional<int16_t> read_whole_number()
{
    // Blank lines are passed over, as a number read from the keyboard
    // waits for one.
    std::string word;
    while (word.empty()) word = first_word(read_line());
    return parse_whole_number(word);
}

void ask_file_spec()
{
    write_text("Enter a FileSpec (i.e. *.ANS) : ");
    file_spec = read_line().substr(0, max_text);
    clear_screen();
}
