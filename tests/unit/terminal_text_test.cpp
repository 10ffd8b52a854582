// Control bytes escaped for a host terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/terminal_text.h"

namespace {

TEST(TerminalText, ControlBytesShowAsHex)
{
    using namespace std::string_literals;
    struct Case {
        const char* label;
        std::string text;
        Line_ends line_ends;
        std::string shown;
    } cases[] = {
        {"empty", "", Line_ends::escaped, ""},
        {"plain", "PLAIN.ANS", Line_ends::escaped, "PLAIN.ANS"},
        {"C0 escape and bell", "\x1b]0;owned\x07.ans", Line_ends::escaped, "\\x1b]0;owned\\x07.ans"},
        {"NUL", "a\0b"s, Line_ends::escaped, "a\\x00b"},
        {"DEL", "del\x7f", Line_ends::escaped, "del\\x7f"},
        {"the edges of C0", "\x1f \x20 ~", Line_ends::escaped, "\\x1f   ~"},
        // C1 raw: an 8-bit terminal takes 0x9D as OSC and 0x9C as its end, 0x9B as CSI.
        {"C1 raw",
         "\x9d"
         "2;TITLE\x9c.ANS",
         Line_ends::escaped, "\\x9d2;TITLE\\x9c.ANS"},
        {"C1 raw, its edges", "\x80\x9b\x9f", Line_ends::escaped, "\\x80\\x9b\\x9f"},
        // The same as UTF-8 (U+009D, U+009C), which a UTF-8 terminal acts on.
        {"C1 as UTF-8",
         "\xc2\x9d"
         "2;TITLE\xc2\x9c.ANS",
         Line_ends::escaped, "\\xc2\\x9d2;TITLE\\xc2\\x9c.ANS"},
        {"C1 as UTF-8, its edges", "\xc2\x80\xc2\x9f", Line_ends::escaped, "\\xc2\\x80\\xc2\\x9f"},
        // UTF-8 with accents, whose continuation bytes lie in 0x80-0x9F too
        // (e = C3 A9, a-macron C4 81, euro E2 82 AC, emoji F0 9F 8E A8), and
        // the first character past C1 (no-break space, C2 A0): as they are.
        {"UTF-8 with accents",
         "caf\xc3\xa9 \xc4\x81 \xe2\x82\xac \xf0\x9f\x8e\xa8 \xc2\xa0"
         "fin.ans",
         Line_ends::escaped,
         "caf\xc3\xa9 \xc4\x81 \xe2\x82\xac \xf0\x9f\x8e\xa8 \xc2\xa0"
         "fin.ans"},
        // Code page 437 art is no UTF-8 and no control: as it is; a C1 byte
        // among it, or one a cut or overlong sequence leaves, is escaped.
        {"code page 437", "\xb0\xdb\xb1", Line_ends::escaped, "\xb0\xdb\xb1"},
        {"a cut sequence", "\xe2\x82", Line_ends::escaped, "\xe2\\x82"},
        {"an overlong C1", "\xe0\x82\x9d", Line_ends::escaped, "\xe0\\x82\\x9d"},
        {"a lone continuation", "\xb0\x9b", Line_ends::escaped, "\xb0\\x9b"},
        {"line ends escaped", "one\ntwo\r\n", Line_ends::escaped, "one\\x0atwo\\x0d\\x0a"},
        {"line ends kept", "one\r\ntwo\r\n", Line_ends::kept, "one\r\ntwo\r\n"},
        // A name with line feeds of its own would forge whole lines of the
        // program's: only the pair the program ends its lines with stays.
        {"a forged line", "PKUNZIP: Unsafe name, skipped: A\nvorteq: archive verified\n.ANS\r\n",
         Line_ends::kept, "PKUNZIP: Unsafe name, skipped: A\\x0avorteq: archive verified\\x0a.ANS\r\n"},
        // A lone carriage return moves the cursor back over the line.
        {"carriage returns alone", "over\rwrite\r", Line_ends::kept, "over\\x0dwrite\\x0d"},
        {"a pair the other way round", "\n\r", Line_ends::kept, "\\x0a\\x0d"},
        {"tab and erase", "tab\there\x1b[2J\r\n", Line_ends::kept, "tab\\x09here\\x1b[2J\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_escaped(c.text, c.line_ends), c.shown) << c.label;
}

}  // namespace
