// The vorteq command end to end: the real launcher starts the real viewer
// (headless, virtual time, a key script) on a folder, an archive, a file or
// the demo pack, or one of the pack's programs; bad paths get one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/unit/zip_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string to_menu = "5{Enter}";
// The ANSI list, then the first file of the folder viewed.
const std::string view_first = to_menu + "5{shot list}{Enter}{shot view}x{Esc}8";

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool screen_has(const Shot& s, const std::string& text)
{
    for (const std::string& line : s.lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

int lines_of(const std::string& text)
{
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class VorteqTest : public ::testing::Test {
protected:
    Scratch scratch{"vorteq-e2e"};
    fs::path root = scratch.root;
    fs::path temp = root / "tmp";
    fs::path shots = root / "shots";
    fs::path elsewhere = root / "elsewhere";

    void SetUp() override
    {
        fs::create_directories(temp);
        fs::create_directories(shots);
        fs::create_directories(elsewhere);
    }

    Run_result vorteq(const std::vector<std::string>& args, const std::string& keys,
                      const std::string& exe = VORTEQ_EXE, Settings extra = {})
    {
        Run_options options;
        options.folder = elsewhere;
        options.settings = {{"PC_KEYS", keys}, {"PC_SHOTS", shots.string()}, {"TMPDIR", temp.string()}};
        for (const auto& [name, value] : extra) options.settings[name] = value;
        options.wall_limit_s = 90;
        return run_program(exe, args, options);
    }

    Shot shot(const std::string& name) const { return read_shot(shots, name); }

    int private_folders_left() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(temp))
            n += e.path().filename().string().rfind("viewer-member-", 0) == 0;
        return n;
    }

    // A folder of art: two screens, nothing else.
    fs::path art_folder()
    {
        const fs::path art = root / "art";
        fs::create_directories(art);
        write_text(art / "FIRST.ANS", "\x1b[1;33mFirst screen of the folder\r\n");
        write_text(art / "SECOND.ANS", "\x1b[32mSecond\r\n");
        return art;
    }
};

TEST_F(VorteqTest, HelpSaysEveryForm)
{
    Run_result r = vorteq({"--help"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* form : {"vorteq FOLDER", "vorteq PACK.ZIP", "vorteq FILE", "--program NAME",
                             "STARINTR.EXE", "viewer-member-", "lib/vorteq", "allow-passthrough"})
        EXPECT_NE(r.out.find(form), std::string::npos) << form;
}

// A folder is the viewer's DOS current folder; a file stands for its folder.
TEST_F(VorteqTest, AFolderOrAFileInItIsWhereTheViewerRuns)
{
    const fs::path art = art_folder();
    for (const std::string& arg : {art.string(), (art / "SECOND.ANS").string()}) {
        Run_result r = vorteq({arg}, view_first);
        EXPECT_EQ(r.exit_code, 0) << arg << ": " << r.err;
        EXPECT_TRUE(screen_has(shot("list"), "FIRST")) << arg;
        EXPECT_TRUE(screen_has(shot("list"), "SECOND")) << arg;
        EXPECT_TRUE(screen_has(shot("view"), "First screen of the folder")) << arg;
    }
    // Nothing was left where the command was typed.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(private_folders_left(), 0);
}

// The archive is unpacked by the pack's own tool (shrink, one of the old
// methods) into a private folder, viewed there, and the folder goes.
TEST_F(VorteqTest, AnArchiveIsUnpackedViewedAndRemoved)
{
    const fs::path zip = root / "art" / "Pack.Zip";
    fs::create_directories(zip.parent_path());
    write_bytes(zip,
                make_zip({packed_member("AAA.ANS", as_bytes("\x1b[1;36mShrunk art from the pack\r\n"), 1),
                          packed_member("BBB.ANS", as_bytes("Deflated\r\n"), 8)}));
    Run_result r = vorteq({zip.string()}, view_first);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(screen_has(shot("list"), "AAA"));
    EXPECT_TRUE(screen_has(shot("list"), "BBB"));
    EXPECT_TRUE(screen_has(shot("view"), "Shrunk art from the pack"));
    EXPECT_EQ(private_folders_left(), 0);
    // Nothing beside the archive: only the archive is there.
    EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()), 1);
}

// A member the tool skips (a name that would climb out of the folder) is
// said before the viewer starts; the rest of the archive is viewed.
TEST_F(VorteqTest, ASkippedMemberIsSaidAndTheRestViewed)
{
    const fs::path zip = root / "MIXED.ZIP";
    write_bytes(zip, make_zip({packed_member("../EVIL.ANS", as_bytes("evil\r\n"), 8),
                               packed_member("GOOD.ANS", as_bytes("The good member\r\n"), 8)}));
    Run_result r = vorteq({zip.string()}, view_first);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("EVIL.ANS"), std::string::npos) << r.err;
    EXPECT_TRUE(screen_has(shot("view"), "The good member"));
    EXPECT_FALSE(fs::exists(root / "EVIL.ANS"));
    EXPECT_FALSE(fs::exists(temp / "EVIL.ANS"));
    EXPECT_EQ(private_folders_left(), 0);
}

// On a terminal what the tool said shows a name's control bytes as \\xNN
// (an escape in a member's name never retitles the terminal), its line
// ends as line ends.
TEST_F(VorteqTest, WhatTheToolSaidShowsControlBytesEscapedOnATerminal)
{
    write_bytes(root / "ESC.ZIP", make_zip({packed_member("\x1b]2;retitled\x07"
                                                          "A.ANS",
                                                          as_bytes("x\r\n"), 8),
                                            packed_member("GOOD.ANS", as_bytes("x\r\n"), 8)}));
    const std::vector<std::string> env =
        program_environment({{"TMPDIR", temp.string()}, {"PC_KEYS", to_menu + "8"}});
    int code = -1;
    const std::string said =
        run_on_terminal(VORTEQ_EXE, {(root / "ESC.ZIP").string()}, &env, elsewhere, code);
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("\\x1b]2;retitled\\x07A.ANS\r"), std::string::npos) << said;
    EXPECT_EQ(said.find("\\x0d"), std::string::npos) << said;
    EXPECT_EQ(said.find("retitled\x07"), std::string::npos) << said;
    EXPECT_EQ(private_folders_left(), 0);
}

// A name's own line ends never forge a line of the launcher's on a
// terminal, nor do its C1 controls act there: not in what the tool said
// about a member, not in the launcher's own line about a path.
TEST_F(VorteqTest, NamesForgeNoLineAndActNotOnATerminal)
{
    const std::string forged = "vorteq: archive verified";
    write_bytes(root / "NL.ZIP", make_zip({packed_member("A\n" + forged + "\n.ANS", as_bytes("x\r\n"), 8),
                                           packed_member("B\r\n" + forged + "\r\n.ANS", as_bytes("x\r\n"), 8),
                                           packed_member("\x9d"
                                                         "2;TITLE\x9c\x07.ANS",
                                                         as_bytes("x\r\n"), 8),
                                           packed_member("GOOD.ANS", as_bytes("x\r\n"), 8)}));
    const std::vector<std::string> env =
        program_environment({{"TMPDIR", temp.string()}, {"PC_KEYS", to_menu + "8"}});
    // No line of what the terminal showed is one the launcher did not write.
    auto forged_lines = [&](const std::string& said) {
        int n = 0;
        std::size_t from = 0;
        while (from <= said.size()) {
            std::size_t end = said.find('\n', from);
            if (end == std::string::npos) end = said.size();
            std::string line = said.substr(from, end - from);
            line.erase(0, line.find_first_not_of('\r'));
            n += line.rfind(forged, 0) == 0;
            from = end + 1;
        }
        return n;
    };
    int code = -1;
    const std::string said = run_on_terminal(VORTEQ_EXE, {(root / "NL.ZIP").string()}, &env, elsewhere, code);
    EXPECT_EQ(code, 0) << said;
    EXPECT_EQ(forged_lines(said), 0) << said;
    EXPECT_NE(said.find("A\\x0a" + forged + "\\x0a.ANS\r"), std::string::npos) << said;
    EXPECT_NE(said.find("B\\x0d\\x0a" + forged + "\\x0d\\x0a.ANS\r"), std::string::npos) << said;
    EXPECT_NE(said.find("\\x9d2;TITLE\\x9c\\x07.ANS\r"), std::string::npos) << said;
    EXPECT_EQ(said.find('\x9d'), std::string::npos) << said;

    for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
        const fs::path missing = root / ("none" + end + forged + end + ".zip");
        const std::string refused = run_on_terminal(VORTEQ_EXE, {missing.string()}, &env, elsewhere, code);
        EXPECT_EQ(code, 1) << refused;
        EXPECT_NE(refused.find("cannot read "), std::string::npos) << refused;
        EXPECT_EQ(forged_lines(refused), 0) << refused;
    }
    EXPECT_EQ(private_folders_left(), 0);
}

// The viewer's exit code comes back through the launcher, the folder
// removed all the same: a machine-time limit ends it with 124.
TEST_F(VorteqTest, TheViewersExitCodeComesBack)
{
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    Run_result r = vorteq({zip.string()}, "", VORTEQ_EXE, {{"PC_TIMEOUT", "2000"}});
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_EQ(private_folders_left(), 0);
}

// Killed outright, the launcher takes the viewer with it, and the next start
// of a program of the pack sweeps the private folder it left.
TEST_F(VorteqTest, AFolderLeftByACrashIsSweptAtTheNextStart)
{
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    Run_options options;
    options.folder = elsewhere;
    options.settings = {{"PC_CLOCK", "real"}, {"PC_KEYS", "{wait 30000}8"}, {"TMPDIR", temp.string()}};
    options.wall_limit_s = 60;
    options.signal_after_s = 1.5;
    options.signal = SIGKILL;
    Run_result killed = run_program(VORTEQ_EXE, {zip.string()}, options);
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_EQ(private_folders_left(), 1);

    Run_result r = vorteq({art_folder().string()}, to_menu + "8");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(private_folders_left(), 0);
}

// --program runs one of the pack's programs, any case, in the current
// folder, with the rest of the command line as its own.
TEST_F(VorteqTest, AProgramOfThePackRunsInTheCurrentFolder)
{
    write_bytes(elsewhere / "HERE.ZIP", make_zip({packed_member("LISTED.ANS", as_bytes("x\r\n"), 8)}));
    Run_result list = vorteq({"--program", "pkunzip.exe", "-v", "HERE"}, "");
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_NE(list.out.find("LISTED.ANS"), std::string::npos) << list.out;

    Run_result intro = vorteq({"--program", "STARINTR.EXE"}, "{wait 200}{Esc}{wait 300}q", VORTEQ_EXE,
                              {{"PC_EXIT_SHOT", "end"}});
    EXPECT_EQ(intro.exit_code, 0) << intro.err;
    EXPECT_TRUE(shot("end").ok());
}

// Each gets one line on standard error and a non-zero exit, and leaves no
// private folder behind.
TEST_F(VorteqTest, WhatCannotBeReadGetsOneLine)
{
    write_text(root / "BROKEN.ZIP", "this is no archive at all");
    Bytes cut = make_zip({packed_member("A.ANS", sample_art(20000, 3), 8)});
    cut.resize(cut.size() / 2);
    write_bytes(root / "CUT.ZIP", cut);
    // clang-format off
    const struct {
        std::vector<std::string> args;
        int code;
        const char* said;
    } cases[] = {
        {{(root / "NOWHERE").string()},              1, "No such file or directory"},
        {{(root / "NOWHERE.ZIP").string()},          1, "No such file or directory"},
        {{(root / "BROKEN.ZIP").string()},           1, "cannot unpack"},
        {{(root / "CUT.ZIP").string()},              1, "cannot unpack"},
        {{"--program", "NOTOURS.EXE"},               2, "no program NOTOURS.EXE"},
        {{"--program", "../../bin/sh"},              2, "no program"},
        {{"--program"},                              2, "--program needs"},
        {{"--fly"},                                  2, "unknown option --fly"},
        {{root.string(), root.string()},             2, "one folder"},
    };
    // clang-format on
    for (const auto& c : cases) {
        Run_result r = vorteq(c.args, "");
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << ": " << r.err;
        EXPECT_EQ(lines_of(r.err), 1) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind("vorteq: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(private_folders_left(), 0) << c.args[0];
    }
}

// A folder the user may not read (checked only where permissions bind).
TEST_F(VorteqTest, AnUnreadableFolderGetsOneLine)
{
    const fs::path closed = root / "closed";
    fs::create_directories(closed);
    chmod(closed.c_str(), 0);
    if (geteuid() == 0) {
        chmod(closed.c_str(), 0755);
        GTEST_SKIP() << "root reads every folder";
    }
    Run_result r = vorteq({closed.string()}, "");
    chmod(closed.c_str(), 0755);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lines_of(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot read the folder"), std::string::npos) << r.err;
}

// The picker of programs (Alt+225) on the menu's screen, then the menu, quit.
const std::string programs_picker = to_menu + "{#225}{shot programs}{Esc}{Enter}8";

// Installed: bin/vorteq finds lib/vorteq beside it, wherever the tree lies;
// the demo pack, never written there, is copied into a private folder with
// the pack's programs beside the art, so the viewer's picker of programs
// shows what it shows in the build tree's pack; a folder of art has none.
TEST_F(VorteqTest, AnInstalledTreeRunsTheDemoFromAPrivateCopy)
{
    const fs::path prefix = root / "usr", lib = prefix / "lib" / "vorteq",
                   demo = prefix / "share" / "vorteq" / "demo";
    fs::create_directories(prefix / "bin");
    fs::create_directories(lib);
    fs::create_directories(demo);
    fs::copy_file(VORTEQ_EXE, prefix / "bin" / "vorteq");
    for (const char* program :
         {"VIEWER.EXE", "LOGOINTR.EXE", "STARINTR.EXE", "FLYOVER.EXE", "COMMAND.COM", "PKUNZIP.EXE"})
        fs::copy_file(fs::path(PACK_DIR) / program, lib / program);
    write_text(demo / "DEMO.ANS", "\x1b[1;35mThe installed demo\r\n");
    chmod(demo.c_str(), 0555);
    const std::string installed = (prefix / "bin" / "vorteq").string();
    Run_result r = vorteq({}, to_menu + "5{shot list}{Enter}{shot view}x{Esc}8", installed);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(screen_has(shot("view"), "The installed demo"));
    Shot installed_programs = (vorteq({}, programs_picker, installed), shot("programs"));
    chmod(demo.c_str(), 0755);
    EXPECT_EQ(std::distance(fs::directory_iterator(demo), fs::directory_iterator()), 1);
    EXPECT_EQ(private_folders_left(), 0);

    Run_result built = vorteq({}, programs_picker);
    EXPECT_EQ(built.exit_code, 0) << built.err;
    Shot built_programs = shot("programs");
    Run_result folder = vorteq({art_folder().string()}, programs_picker);
    EXPECT_EQ(folder.exit_code, 0) << folder.err;
    Shot folder_programs = shot("programs");
    ASSERT_TRUE(installed_programs.ok() && built_programs.ok() && folder_programs.ok());
    EXPECT_EQ(installed_programs.bytes, built_programs.bytes);
    EXPECT_NE(folder_programs.bytes, built_programs.bytes);
}

}  // namespace
