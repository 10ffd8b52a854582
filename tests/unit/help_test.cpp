// The --help screens: asked for only by the whole command line, one screen
// each, the program's own keys and the settings.

#include "platform/host/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which command lines ask for help and what the help text holds. The first test passes
// whole argument vectors to help_requested. The second passes different spellings of argv[0] to
// help_text, searches the result for fixed strings and then measures it line by line. The tests
// share no state, and each keeps its cases in a local table.
TEST(Help, OnlyTheWholeCommandLineAsksForIt)
{
    struct Case {
        std::vector<const char*> args;
        bool help;
    };
    // The match is exact: a trailing space, capitals, the short -h or one more argument all make
    // it false. The program's own name plays no part.
    const Case cases[] = {
        {{"viewer", "--help"}, true},
        {{"VIEWER.EXE", "/?"}, true},
        {{"viewer"}, false},
        {{"FLYOVER.EXE", "3"}, false},
        {{"x", "--help", "more"}, false},
        {{"x", "/? "}, false},
        {{"x", "--HELP"}, false},
        {{"x", "-h"}, false},
    };
    for (const Case& c : cases) {
        // Built as main receives it, with a null after the last argument that argc leaves out. The
        // pointers lead to string literals, so help_requested must not write through them.
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(help_requested(static_cast<int>(c.args.size()), argv.data()), c.help) << c.args.back();
    }
}

TEST(Help, EachProgramOneScreenWithItsKeysAndTheSettings)
{
    struct Case {
        const char* argv0;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"./VIEWER.EXE",
         {"VIEWER.EXE", "8 quit", "SAUCE credits", "\xE2\x94\xBC (197)", "\xC3\x9F (225)", "MY_LON~1.ANS",
          "Alt+F12 fast-forward", "Ctrl+Alt+F5 record"}},
        {"/usr/local/bin/viewer", {"VIEWER.EXE"}},
        {"LOGOINTR.EXE", {"LOGOINTR.EXE", "any key", "Alt+F12 fast-forward"}},
        {"build/intros/logointro/logointro", {"LOGOINTR.EXE"}},
        {"STARINTR.EXE", {"STARINTR.EXE", "Esc ends", "x y z", "Alt+F12 fast-forward"}},
        {"flyover", {"FLYOVER.EXE", "[step]", "LAND3.MAP", "Alt+F12 fast-forward"}},
        {"COMMAND.COM", {"/C", "COPY", "DEL"}},
        {"PKUNZIP.EXE", {"PKUNZIP.EXE", "-v ARCHIVE", "-o ARCHIVE", "read-only"}},
        {"something_else", {"PC_DISPLAY"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv0);
        std::string text = help_text(c.argv0);
        for (const std::string& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << s;
        for (const char* setting : {"PC_DISPLAY", "PC_CLOCK", "PC_KEYS", "PC_SHOTS", "PC_EXIT_SHOT",
                                    "PC_TIMEOUT", "PC_AUDIO_FILE", "PC_RECORD", "PC_RENDERER"})
            EXPECT_NE(text.find(setting), std::string::npos) << setting;
        // One screen of the smallest terminal the pack runs in: 80x24, with
        // the shell's prompt on the last row.
        int lines = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t nl = text.find('\n', start);
            // ASSERT rather than EXPECT: going on with npos would wrap start to 0 and the loop
            // would never end.
            ASSERT_NE(nl, std::string::npos) << "the text ends with a line feed";
            std::string line = text.substr(start, nl - start);
            size_t chars = 0;
            // Continuation bytes have the form 10xxxxxx and are skipped, so the three bytes E2 94
            // BC count as one column.
            for (unsigned char ch : line) chars += (ch & 0xC0) != 0x80;  // UTF-8 characters, not bytes
            EXPECT_LE(chars, 79u) << line;
            ++lines;
            start = nl + 1;
        }
        EXPECT_LE(lines, 23);
    }
}

}  // namespace
