// Control bytes escaped for a host terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/terminal_text.h"

namespace {

TEST(TerminalText, ControlBytesShowAsHex)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        Line_ends line_ends;
        std::string shown;
    } cases[] = {
        {"", Line_ends::escaped, ""},
        {"PLAIN.ANS", Line_ends::escaped, "PLAIN.ANS"},
        {"\x1b]0;owned\x07.ans", Line_ends::escaped, "\\x1b]0;owned\\x07.ans"},
        {"a\0b"s, Line_ends::escaped, "a\\x00b"},
        {"del\x7f", Line_ends::escaped, "del\\x7f"},
        {"\x1f \x20 ~", Line_ends::escaped, "\\x1f   ~"},
        // Bytes of UTF-8 and code page 437 art are no control bytes.
        {"caf\xc3\xa9 \xb0\xdb", Line_ends::escaped, "caf\xc3\xa9 \xb0\xdb"},
        {"one\ntwo\r\n", Line_ends::escaped, "one\\x0atwo\\x0d\\x0a"},
        {"one\ntwo\r\n", Line_ends::kept, "one\ntwo\r\n"},
        // A lone carriage return moves the cursor back over the line: escaped.
        {"over\rwrite\r", Line_ends::kept, "over\\x0dwrite\\x0d"},
        {"tab\there\x1b[2J\n", Line_ends::kept, "tab\\x09here\\x1b[2J\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_escaped(c.text, c.line_ends), c.shown) << c.text;
}

}  // namespace
