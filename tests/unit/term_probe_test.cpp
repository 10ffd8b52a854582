// The terminal's replies about pictures: taken out of its input, keys typed
// meanwhile left in their order.

#include "platform/host/terminal/term_probe.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

TEST(TermProbe, QueryEndsWithTheDeviceAttributes)
{
    std::string q = term_probe_query();
    EXPECT_EQ(q.substr(q.size() - 3), "\x1b[c");
    EXPECT_NE(q.find("\x1b_Gi=31,"), std::string::npos);
    EXPECT_NE(q.find("a=q"), std::string::npos);  // checked, never kept
    EXPECT_NE(q.find("\x1b[?1;3;256S"), std::string::npos);
}

TEST(TermProbe, TmuxIsToldByTmuxOrTerm)
{
    EXPECT_TRUE(term_under_tmux("/tmp/tmux-1000/default,123,0", "screen-256color"));
    EXPECT_TRUE(term_under_tmux(nullptr, "tmux-256color"));  // through ssh from a pane
    EXPECT_FALSE(term_under_tmux("", "xterm-256color"));
    EXPECT_FALSE(term_under_tmux(nullptr, "screen"));  // screen is not tmux: no tmux wrap
    EXPECT_FALSE(term_under_tmux(nullptr, nullptr));
}

TEST(TermProbe, PassthroughDoublesEveryEscapeInItsOwnWraps)
{
    // Each string sequence in its own wrap, with what comes before it.
    EXPECT_EQ(term_passthrough("\x1b[2;3H\x1b_Ga=d\x1b\\\x1b_Gm=0;AB\x1b\\"),
              "\x1bPtmux;\x1b\x1b[2;3H\x1b\x1b_Ga=d\x1b\x1b\\\x1b\\"
              "\x1bPtmux;\x1b\x1b_Gm=0;AB\x1b\x1b\\\x1b\\");
    // Bytes after the last string sequence go in a last wrap.
    EXPECT_EQ(term_passthrough("\x1bPq#0!5~\x1b\\\x1b[c"),
              "\x1bPtmux;\x1b\x1bPq#0!5~\x1b\x1b\\\x1b\\\x1bPtmux;\x1b\x1b[c\x1b\\");
    EXPECT_EQ(term_passthrough(""), "");
}

TEST(TermProbe, UnderTmuxTheWholeQueryIsWrapped)
{
    std::string plain = term_probe_query(false), q = term_probe_query(true);
    EXPECT_EQ(q, term_passthrough(plain));
    // Unwrapped, nothing is left for tmux to take: no bare kitty query (a
    // title to tmux) and no bare device attributes (tmux answers them itself).
    std::string bare;
    size_t at = 0;
    while (at < q.size()) {
        ASSERT_EQ(q.compare(at, 7, "\x1bPtmux;"), 0) << "bytes outside a wrap at " << at;
        at += 7;
        for (;;) {
            ASSERT_LT(at + 1, q.size()) << "a wrap never ends";
            if (q[at] != '\x1b') {
                bare += q[at++];
            } else if (q[at + 1] == '\x1b') {
                bare += '\x1b';
                at += 2;
            } else {
                ASSERT_EQ(q[at + 1], '\\') << "a lone ESC inside a wrap at " << at;
                at += 2;
                break;
            }
        }
    }
    EXPECT_EQ(bare, plain);
}

struct Reply_case {
    const char* terminal;
    std::string reply;
    bool done, sixel, kitty;
    int registers, cell_w, cell_h;
    std::string left;
};

TEST(TermProbe, RepliesOfKnownTerminals)
{
    const Reply_case cases[] = {
        {"xterm -ti vt340: sixel, registers set to 256, cell size",
         "\x1b[?1;0;256S\x1b[?1;0;256S\x1b[6;13;6t\x1b[?63;1;2;4;6;9;15;16;22;28;29c", true, true, false, 256,
         6, 13, ""},
        {"vt340 that keeps its 16 registers", "\x1b[?1;3;0S\x1b[?1;0;16S\x1b[?63;1;2;4;6c", true, true, false,
         16, 0, 0, ""},
        {"kitty: graphics OK, no sixel", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c", true, false, true, 0,
         10, 20, ""},
        {"kitty graphics refused", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;22c", true, false, false, 0, 0,
         0, ""},
        {"a plain VT100 answer", "\x1b[?1;2c", true, false, false, 0, 0, 0, ""},
        {"class 4 alone is not sixel", "\x1b[?4;2c", true, false, false, 0, 0, 0, ""},
        {"nothing yet", "", false, false, false, 0, 0, 0, ""},
        {"keys typed meanwhile stay, in order", "a\x1b[A\x1b[6;16;8tb\x1b[15~\x1b[?64;4cz", true, true, false,
         0, 8, 16, "a\x1b[Ab\x1b[15~z"},
        {"a kitty reply to another picture is not ours", "\x1b_Gi=5;OK\x1b\\\x1b[?62c", true, false, false, 0,
         0, 0, "\x1b_Gi=5;OK\x1b\\"},
        {"a stray ESC _ G typed meanwhile does not hold back the reply", "\x1b_Gq\x1b[?62;4c", true, true,
         false, 0, 0, 0, "\x1b_Gq"},
        {"an absurd cell size is not taken", "\x1b[6;0;9t\x1b[6;99999;9t\x1b[?62c", true, false, false, 0, 0,
         0, ""},
    };
    for (const Reply_case& c : cases) {
        SCOPED_TRACE(c.terminal);
        std::string input = c.reply, keys;
        Term_graphics caps;
        EXPECT_EQ(term_probe_take(input, caps, keys), c.done);
        EXPECT_EQ(caps.answered, c.done);
        EXPECT_EQ(caps.sixel, c.sixel);
        EXPECT_EQ(caps.kitty, c.kitty);
        EXPECT_EQ(caps.colour_registers, c.registers);
        EXPECT_EQ(caps.cell_width, c.cell_w);
        EXPECT_EQ(caps.cell_height, c.cell_h);
        EXPECT_EQ(keys + input, c.left);
    }
}

// A reply split over reads: what has begun waits for the rest, and the
// whole reply comes out once it is there.
TEST(TermProbe, RepliesInPieces)
{
    std::string whole = "x\x1b_Gi=31;OK\x1b\\\x1b[?1;0;256S\x1b[?62;4c";
    for (size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        Term_graphics caps;
        std::string input = whole.substr(0, cut), keys;
        bool done = term_probe_take(input, caps, keys);
        EXPECT_FALSE(done);
        input += whole.substr(cut);
        done = term_probe_take(input, caps, keys);
        EXPECT_TRUE(done);
        EXPECT_TRUE(caps.kitty);
        EXPECT_TRUE(caps.sixel);
        EXPECT_EQ(caps.colour_registers, 256);
        EXPECT_EQ(keys, "x");
        EXPECT_EQ(input, "");
    }
}

// A lone Esc at the end may begin a reply: it waits. An endless unfinished
// sequence is given up and left as keys.
TEST(TermProbe, UnfinishedSequences)
{
    Term_graphics caps;
    std::string input = "q\x1b", keys;
    EXPECT_FALSE(term_probe_take(input, caps, keys));
    EXPECT_EQ(keys, "q");
    EXPECT_EQ(input, "\x1b");
    std::string junk = "\x1b_Gi=31;" + std::string(2000, 'a');
    input = junk;
    keys.clear();
    EXPECT_FALSE(term_probe_take(input, caps, keys));
    EXPECT_EQ(keys + input, junk);
    EXPECT_FALSE(caps.kitty);
}

// Over a real pseudo-terminal: a terminal that answers, with a key typed
// before its reply, and one that answers nothing.
TEST(TermProbe, RunAgainstAPseudoTerminal)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    std::thread terminal([&] {
        std::string asked;
        char buf[256];
        while (asked.find("\x1b[c") == std::string::npos) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            asked.append(buf, static_cast<size_t>(n));
        }
        std::string reply = "k\x1b[?1;0;256S\x1b[?62;4;22c";
        ssize_t written = write(master, reply.data(), reply.size());
        (void)written;
    });
    std::string rest;
    Term_graphics caps = term_probe_run(slave, slave, 2000, rest);
    terminal.join();
    EXPECT_TRUE(caps.answered);
    EXPECT_TRUE(caps.sixel);
    EXPECT_EQ(caps.colour_registers, 256);
    EXPECT_EQ(rest, "k");

    // Silence: after the timeout nothing is known.
    rest.clear();
    caps = term_probe_run(slave, slave, 150, rest);
    EXPECT_FALSE(caps.answered);
    EXPECT_FALSE(caps.sixel);
    EXPECT_FALSE(caps.kitty);
    EXPECT_TRUE(rest.empty());
    close(master);
    close(slave);
}

// Under tmux the probe sends only the wrapped query, and the outer
// terminal's replies (as tmux hands them to the pane, kitty's taken here as
// tmux 3.3 passed them) end it.
TEST(TermProbe, RunUnderTmuxSendsTheWrappedQuery)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::string asked;
    std::thread terminal([&] {
        char buf[256];
        const std::string last = "\x1b\x1b[c\x1b\\";
        while (asked.size() < last.size() ||
               asked.compare(asked.size() - last.size(), last.size(), last) != 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            asked.append(buf, static_cast<size_t>(n));
        }
        std::string reply = "\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c";
        ssize_t written = write(master, reply.data(), reply.size());
        (void)written;
    });
    std::string rest;
    Term_graphics caps = term_probe_run(slave, slave, 2000, rest, true);
    terminal.join();
    EXPECT_EQ(asked, term_probe_query(true));
    EXPECT_TRUE(caps.answered);
    EXPECT_TRUE(caps.kitty);
    EXPECT_EQ(caps.cell_width, 9);
    EXPECT_EQ(caps.cell_height, 18);
    EXPECT_TRUE(rest.empty());
    close(master);
    close(slave);
}

}  // namespace
