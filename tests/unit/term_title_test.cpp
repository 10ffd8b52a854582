// The terminal's title: the title stack around ours, OSC 2 only on a
// change, and nothing of a hostile title that a terminal would obey; and
// the title the host composes for every front end.
#include "platform/host/terminal/term_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/frontend.h"
#include "platform/host/title.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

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

TEST(HostTitle, CreditsFastForwardAndRecordingCombine)
{
    struct Case {
        const char* program;
        const char* credits;
        bool fast_forward, recording;
        const char* title;
    };
    // clang-format off
    const Case cases[] = {
        {"VIEWER.EXE", "", false, false, "VORTEQ - VIEWER.EXE"},
        {nullptr, "", false, false, "VORTEQ"},
        // Credits stand in the place of the program's name.
        {"VIEWER.EXE", "Harbour Lights by Artist / Group", false, false,
         "VORTEQ \u2014 Harbour Lights by Artist / Group"},
        {nullptr, "Group", false, false, "VORTEQ \u2014 Group"},
        {"VIEWER.EXE", "", true, false, "VORTEQ - VIEWER.EXE - fast forward (Alt+F12)"},
        {"VIEWER.EXE", "", false, true, "VORTEQ - VIEWER.EXE - recording (Ctrl+Alt+F5)"},
        // Both markers, fast-forward first, after the credits.
        {"VIEWER.EXE", "Lights by Artist", true, true,
         "VORTEQ \u2014 Lights by Artist - fast forward (Alt+F12) - recording (Ctrl+Alt+F5)"},
        {nullptr, "", true, true, "VORTEQ - fast forward (Alt+F12) - recording (Ctrl+Alt+F5)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Title_parts parts;
        parts.program = c.program;
        parts.credits = c.credits;
        parts.fast_forward = c.fast_forward;
        parts.recording = c.recording;
        EXPECT_EQ(host_title(parts), c.title) << c.title;
    }
}

TEST(HostTitle, TheTerminalSendsTheComposedTitleWithoutItsControlBytes)
{
    // Credits from a hostile record: an OSC of their own and a bell.
    Title_parts parts;
    parts.program = "VIEWER.EXE";
    parts.credits = "Harbour\x1b]2;pwned\x07 Lights by Artist";
    parts.recording = true;
    const std::string out = term_title_change("", host_title(parts));
    EXPECT_EQ(
        out,
        "\x1b[22;2t\x1b]2;VORTEQ \u2014 Harbour]2;pwned Lights by Artist - recording (Ctrl+Alt+F5)\x1b\\");
}

// The front end a follower hands its titles to, and what it was handed.
std::vector<std::string> titles_handed;
void hand_title(const std::string& title) { titles_handed.push_back(title); }
bool recording_now = false;
bool recording() { return recording_now; }

TEST(HostTitle, TheFollowerHandsATitleOnlyWhenItChanges)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::real;
    host_set_program_name("/pack/VIEWER.EXE");
    title_recording = recording;
    Front_end fe{};
    fe.set_title = hand_title;
    titles_handed.clear();
    host_title_forget();
    host_title_follow(fe);
    host_title_follow(fe);
    recording_now = true;
    host_title_follow(fe);
    ASSERT_TRUE(clock_set_fast_forward(true));
    host_title_follow(fe);
    recording_now = false;
    ASSERT_TRUE(clock_set_fast_forward(false));
    host_title_follow(fe);
    // A new window is handed the title it would not otherwise see again.
    host_title_forget();
    host_title_follow(fe);
    const std::vector<std::string> expected = {
        "VORTEQ - VIEWER.EXE",
        "VORTEQ - VIEWER.EXE - recording (Ctrl+Alt+F5)",
        "VORTEQ - VIEWER.EXE - fast forward (Alt+F12) - recording (Ctrl+Alt+F5)",
        "VORTEQ - VIEWER.EXE",
        "VORTEQ - VIEWER.EXE",
    };
    EXPECT_EQ(titles_handed, expected);
    title_recording = nullptr;
    host_set_program_name(nullptr);
    machine_destroy();
}

}  // namespace
