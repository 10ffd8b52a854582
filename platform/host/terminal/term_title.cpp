// The terminal's title, through xterm's OSC 2 and its title stack.
#include "platform/host/terminal/term_title.h"

#include "platform/machine/utf8.h"

// Builds the sequences that set, replace or give back the terminal's title, with the text filtered
// character by character.
std::string term_title_text(const std::string& title)
{
    std::string out;
    std::size_t pos = 0, characters = 0;
    while (pos < title.size() && characters < term_title_max) {
        const long u = utf8_decode(title, pos);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) continue;  // also -1, no UTF-8
        utf8_append(out, static_cast<char32_t>(u));
        ++characters;
    }
    return out;
}

std::string term_title_change(const std::string& shown, const std::string& wanted)
{
    if (wanted == shown) return "";
    if (wanted.empty()) return term_title_restore;
    // Saved only while the terminal's own title is up: a second save would stack one of ours, and
    // the restore would bring that back.
    std::string out = shown.empty() ? "\x1b[22;2t" : "";
    return out + "\x1b]2;" + term_title_text(wanted) + "\x1b\\";
}
