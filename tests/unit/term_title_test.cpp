// The terminal's title: the title stack around ours, OSC 2 only on a
// change, and nothing of a hostile title that a terminal would obey.
#include "platform/host/terminal/term_title.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/title.h"

namespace {

const std::string push = "\x1b[22;2t";
const std::string restore = "\x1b]2;\x1b\\\x1b[23;2t";

TEST(TermTitle, OursBetweenTheTerminalsOwnSavedAndTakenBack)
{
    struct Case {
        const char* what;
        std::string shown, wanted, out;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing to show",   "",         "",         ""},
        {"the first of ours", "",         "VORTEQ",   push + "\x1b]2;VORTEQ\x1b\\"},
        {"no change",         "VORTEQ",   "VORTEQ",   ""},
        {"another of ours",   "VORTEQ",   "VORTEQ 2", "\x1b]2;VORTEQ 2\x1b\\"},
        {"the last of ours",  "VORTEQ 2", "",         restore},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(term_title_change(c.shown, c.wanted), c.out);
    }
    EXPECT_EQ(std::string(term_title_restore), restore);
}

TEST(TermTitle, ControlCharactersAndBadBytesNeverGoOut)
{
    struct Case {
        const char* what;
        std::string title, text;
    };
    // clang-format off
    const Case cases[] = {
        {"plain UTF-8",        "VORTEQ \u2014 \u00c7a \u2591", "VORTEQ \u2014 \u00c7a \u2591"},
        {"ESC and BEL",        "a\x1b]0;evil\x07z",            "a]0;evilz"},
        {"ST ends OSC early",  "a\x1b\\b",                     "a\\b"},
        {"C0 and DEL",         "a\x01\x0a\x0d\x7f" "b",        "ab"},
        {"C1 as UTF-8",        "a\u009b" "31mb\u009cc",        "a31mbc"},
        {"C1 as raw bytes",    "a\x9b" "31m\x9c" "b",          "a31mb"},
        {"cut UTF-8",          "ab\xe2\x96",                   "ab"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(term_title_text(c.title), c.text);
        const std::string out = term_title_change("x", c.title);
        // One escape opens OSC 2, one ends it: nothing else a terminal acts on.
        EXPECT_EQ(out, "\x1b]2;" + c.text + "\x1b\\");
    }
}

TEST(TermTitle, LongTitlesAreCutOnACharacterBoundary)
{
    std::string long_title;
    for (int i = 0; i < 200; ++i) long_title += "\u2591";
    const std::string text = term_title_text(long_title);
    EXPECT_EQ(text.size(), term_title_max * 3);
    EXPECT_EQ(text.substr(0, 3), "\u2591");
    EXPECT_EQ(text.substr(text.size() - 3), "\u2591");
}

TEST(HostTitle, CreditsInThePlaceOfTheProgramsName)
{
    EXPECT_EQ(host_title("VIEWER.EXE", ""), "VORTEQ - VIEWER.EXE");
    EXPECT_EQ(host_title(nullptr, ""), "VORTEQ");
    EXPECT_EQ(host_title("VIEWER.EXE", "Harbour Lights by Artist / Group"),
              "VORTEQ \u2014 Harbour Lights by Artist / Group");
    EXPECT_EQ(host_title(nullptr, "Group"), "VORTEQ \u2014 Group");
}

}  // namespace
