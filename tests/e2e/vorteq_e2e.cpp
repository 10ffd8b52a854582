// The vorteq command end to end: the real launcher starts the real viewer
// (headless, virtual time, a key script) on a folder, an archive, a file or
// the demo pack, or one of the pack's programs; bad paths get one line.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/spawn.h"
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

// The processes whose current folder lies under `dir`.
std::vector<pid_t> processes_in(const fs::path& dir)
{
    std::vector<pid_t> found;
    const std::string under = dir.string() + "/";
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const std::string cwd = fs::read_symlink(e.path() / "cwd", ec).string() + "/";
        if (!ec && cwd.rfind(under, 0) == 0) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The bytes of every file under `dir`.
std::uintmax_t bytes_under(const fs::path& dir)
{
    std::uintmax_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code size_ec;
        if (it->is_regular_file(size_ec)) n += it->file_size(size_ec);
    }
    return n;
}

void put_u16(std::string& out, unsigned v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put_u32(std::string& out, unsigned long v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, (v >> 16) & 0xFFFF);
}

// An archive of `count` deflated members of `size` zero bytes each (a few
// hundred KiB on disk, `count` * `size` unpacked), packed a block at a time.
void write_zero_bomb(const fs::path& path, int count, unsigned long size)
{
    std::string packed;
    const std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    unsigned long crc = crc32(0, nullptr, 0);
    for (unsigned long left = size; left > 0 || z.avail_in > 0;) {
        const unsigned long chunk = std::min<unsigned long>(left, zeros.size());
        z.next_in = const_cast<unsigned char*>(zeros.data());
        z.avail_in = static_cast<uInt>(chunk);
        crc = crc32(crc, zeros.data(), static_cast<uInt>(chunk));
        left -= chunk;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    std::string zip, directory;
    for (int i = 0; i < count; ++i) {
        const std::string name = "ZERO" + std::to_string(i) + ".ANS";
        const unsigned long offset = zip.size();
        auto common = [&](std::string& h) {
            put_u16(h, 20);  // version needed
            put_u16(h, 0);   // flags
            put_u16(h, 8);   // deflate
            put_u16(h, 0);   // time
            put_u16(h, 33);  // 1980-01-01
            put_u32(h, crc);
            put_u32(h, packed.size());
            put_u32(h, size);
            put_u16(h, name.size());
            put_u16(h, 0);
        };
        put_u32(zip, 0x04034b50);
        common(zip);
        zip += name + packed;
        put_u32(directory, 0x02014b50);
        put_u16(directory, 20);  // made by
        common(directory);
        put_u16(directory, 0);  // comment
        put_u16(directory, 0);  // disk
        put_u16(directory, 0);  // internal attributes
        put_u32(directory, 0x20);
        put_u32(directory, offset);
        directory += name;
    }
    const unsigned long directory_at = zip.size();
    zip += directory;
    put_u32(zip, 0x06054b50);
    put_u32(zip, 0);
    put_u16(zip, count);
    put_u16(zip, count);
    put_u32(zip, directory.size());
    put_u32(zip, directory_at);
    put_u16(zip, 0);
    write_text(path, zip);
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

    // The launcher started in the background in `elsewhere`, its output
    // dropped; the test waits for it (or kills it) itself.
    Owned_child start_vorteq(const std::string& exe, const std::vector<std::string>& args,
                             const Settings& settings)
    {
        Settings all{{"TMPDIR", temp.string()}};
        for (const auto& [name, value] : settings) all[name] = value;
        Child_plan plan;
        plan.program = exe;
        plan.args = args;
        plan.folder = elsewhere.string();
        plan.fds = {{-1, 0}, {-1, 1}, {-1, 2}};
        plan.own_environment = true;
        plan.environment = program_environment(all);
        std::string why;
        Owned_child child = spawn_child(plan, why);
        EXPECT_GT(child.pid, 0) << why;
        return child;
    }

    std::vector<fs::path> private_folders() const
    {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(temp))
            if (e.path().filename().string().rfind("viewer-member-", 0) == 0) found.push_back(e.path());
        return found;
    }

    // Waits up to `seconds` for `ready`; whether it came.
    template <typename F>
    static bool wait_for(F ready, double seconds)
    {
        for (int i = 0; i < seconds * 50; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ready();
    }

    // An installed tree laid out by hand under root/usr, its demo folder
    // empty; `tool` (a script) in place of the pack's PKUNZIP.EXE when
    // given. The path of its bin/vorteq.
    std::string install_tree(const std::string& tool = "")
    {
        const fs::path prefix = root / "usr", lib = prefix / "lib" / "vorteq";
        fs::create_directories(prefix / "bin");
        fs::create_directories(lib);
        fs::create_directories(prefix / "share" / "vorteq" / "demo");
        fs::copy_file(VORTEQ_EXE, prefix / "bin" / "vorteq");
        for (const char* program :
             {"VIEWER.EXE", "LOGOINTR.EXE", "STARINTR.EXE", "FLYOVER.EXE", "COMMAND.COM"})
            fs::copy_file(fs::path(PACK_DIR) / program, lib / program);
        if (tool.empty()) {
            fs::copy_file(fs::path(PACK_DIR) / "PKUNZIP.EXE", lib / "PKUNZIP.EXE");
        } else {
            write_text(lib / "PKUNZIP.EXE", tool);
            chmod((lib / "PKUNZIP.EXE").c_str(), 0755);
        }
        return (prefix / "bin" / "vorteq").string();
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

// A folder's files are what the viewer sees in its DOS current folder; a
// file stands for its folder.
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
    // The tool's own line ends (CR LF) are no part of the launcher's line.
    Bytes cut_zip = make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)});
    cut_zip.resize(40);
    write_bytes(root / "CUT.ZIP", cut_zip);
    const std::string cut = run_on_terminal(VORTEQ_EXE, {(root / "CUT.ZIP").string()}, &env, elsewhere, code);
    EXPECT_EQ(code, 1) << cut;
    EXPECT_NE(cut.find("vorteq: cannot unpack "), std::string::npos) << cut;
    EXPECT_EQ(cut.find("\\x0d"), std::string::npos) << cut;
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
// of a program of the pack sweeps the private folder it left; a folder of
// the user's viewed so is left as it was, no scratch file in it.
TEST_F(VorteqTest, AFolderLeftByACrashIsSweptAtTheNextStart)
{
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    const fs::path art = art_folder();
    for (const fs::path& arg : {zip, art}) {
        Run_options options;
        options.folder = elsewhere;
        options.settings = {{"PC_CLOCK", "real"}, {"PC_KEYS", "{wait 30000}8"}, {"TMPDIR", temp.string()}};
        options.wall_limit_s = 60;
        options.signal_after_s = 1.5;
        options.signal = SIGKILL;
        Run_result killed = run_program(VORTEQ_EXE, {arg.string()}, options);
        EXPECT_EQ(killed.exit_code, -1) << arg;
        EXPECT_EQ(private_folders_left(), 1) << arg;
        EXPECT_EQ(std::distance(fs::directory_iterator(art), fs::directory_iterator()), 2) << arg;

        Run_result r = vorteq({art.string()}, to_menu + "8");
        EXPECT_EQ(r.exit_code, 0) << arg << ": " << r.err;
        EXPECT_EQ(private_folders_left(), 0) << arg;
    }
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
    // Opened for good, a FIFO would wait for a writer that never comes.
    ASSERT_EQ(mkfifo((root / "PIPE.ZIP").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((root / "PIPE.ANS").c_str(), 0600), 0);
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
        {{(root / "PIPE.ZIP").string()},             1, "not a regular file or a folder"},
        {{(root / "PIPE.ANS").string()},             1, "not a regular file or a folder"},
        {{"/dev/null"},                              1, "not a regular file or a folder"},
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
// the demo pack, never written there, is shown through links in a private
// folder with the pack's programs beside the art, so the viewer's picker of programs
// shows what it shows in the build tree's pack; a folder of art has none.
TEST_F(VorteqTest, AnInstalledTreeRunsTheDemoFromAPrivateView)
{
    const std::string installed = install_tree();
    const fs::path demo = root / "usr" / "share" / "vorteq" / "demo";
    write_text(demo / "DEMO.ANS", "\x1b[1;35mThe installed demo\r\n");
    chmod(demo.c_str(), 0555);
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

// What a run writes lands in the folder the command was started in, a
// relative name taken from there, whatever folder the viewer runs in: shots
// (named or none, the exit shot too), the sound and the recording.
TEST_F(VorteqTest, EveryOutputLandsWhereTheCommandWasStarted)
{
    const fs::path art = art_folder();
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    const struct {
        std::string arg;
        Settings settings;
        std::vector<std::string> outputs;
    } cases[] = {
        {zip.string(), {{"PC_SHOTS", ""}}, {"mine.png", "mine.txt", "mine.bin"}},
        {art.string(), {{"PC_SHOTS", "rel/shots"}}, {"rel/shots/mine.png"}},
        {(art / "FIRST.ANS").string(), {{"PC_SHOTS", ""}, {"PC_EXIT_SHOT", "end"}}, {"mine.png", "end.png"}},
        {zip.string(), {{"PC_AUDIO_FILE", "sound.wav"}}, {"sound.wav"}},
        {art.string(), {{"PC_RECORD", "run.mkv"}}, {"run.mkv"}},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(elsewhere)) fs::remove_all(e.path());
        Run_result r = vorteq({c.arg}, to_menu + "{shot mine}8", VORTEQ_EXE, c.settings);
        EXPECT_EQ(r.exit_code, 0) << c.arg << ": " << r.err;
        for (const std::string& output : c.outputs) {
            std::error_code ec;
            EXPECT_GT(fs::file_size(elsewhere / output, ec), 0u) << c.arg << ": no " << output;
        }
        EXPECT_EQ(private_folders_left(), 0) << c.arg;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(art), fs::directory_iterator()), 2);
}

// A folder of the user's loses no file and gains none: the viewer's scratch
// file is kept elsewhere, and a Temp.Dat of the user's own is never emptied
// or deleted; the art is viewed all the same, and an archive in the folder
// too (key 7 fills the scratch file).
TEST_F(VorteqTest, AUsersFolderKeepsItsFilesAndGetsNoScratchFile)
{
    const fs::path art = art_folder();
    write_text(art / "temp.dat", "my own notes\n");
    write_bytes(art / "ART.ZIP", make_zip({packed_member("INSIDE.ANS", as_bytes("Inside\r\n"), 8)}));
    const fs::path bare = root / "bare";
    fs::create_directories(bare);
    write_text(bare / "FIRST.ANS", "\x1b[1;33mFirst screen of the folder\r\n");
    auto listing = [](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string keys =
        to_menu + "5{shot list}{Enter}{shot view}x{Esc}7{Enter}INSIDE.ANS{Enter}{Enter}8";
    for (const fs::path& arg : {art, art / "SECOND.ANS", bare}) {
        const fs::path folder = fs::is_directory(arg) ? arg : arg.parent_path();
        const std::vector<std::string> before = listing(folder);
        Run_result r = vorteq({arg.string()}, keys);
        EXPECT_EQ(r.exit_code, 0) << arg << ": " << r.err;
        EXPECT_TRUE(screen_has(shot("view"), "First screen of the folder")) << arg;
        EXPECT_FALSE(screen_has(shot("list"), "TEMP")) << arg << ": the user's Temp.Dat is not the viewer's";
        EXPECT_EQ(listing(folder), before) << arg;
    }
    EXPECT_EQ(read_text(art / "temp.dat"), "my own notes\n");
}

// What the viewer runs by itself is the pack's own program, never one of
// the folder being looked at (a downloaded pack may bring an executable
// PKUNZIP.EXE); the program picked from the folder (Alt+225) still runs,
// with COMSPEC naming the pack's interpreter and PC_OUTPUT_DIR the folder
// the command was started in.
TEST_F(VorteqTest, TheViewersOwnToolIsThePacksAndAPickedProgramRuns)
{
    const fs::path art = root / "downloaded";
    fs::create_directories(art);
    write_text(art / "FILE.ANS", "Beside the archive\r\n");
    write_bytes(art / "ART.ZIP",
                make_zip({packed_member("INSIDE.ANS", as_bytes("\x1b[1;32mInside the archive\r\n"), 8)}));
    const fs::path fake_ran = root / "fake-ran", env_file = root / "env.txt";
    write_text(art / "PKUNZIP.EXE", "#!/bin/sh\ntouch '" + fake_ran.string() + "'\n");
    write_text(art / "MINE.EXE", "#!/bin/sh\nenv > '" + env_file.string() + "'\n");
    for (const char* name : {"PKUNZIP.EXE", "MINE.EXE"}) chmod((art / name).c_str(), 0755);

    // The picker lists MINE.EXE first.
    Run_result r = vorteq({(art / "FILE.ANS").string()},
                          to_menu + "7{Enter}INSIDE.ANS{Enter}{shot view}{Enter}{#225}{Enter}{wait 500}8");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(screen_has(shot("view"), "Inside the archive"));
    EXPECT_FALSE(fs::exists(fake_ran)) << "the folder's PKUNZIP.EXE ran";
    const std::string env = read_text(env_file);
    ASSERT_FALSE(env.empty()) << "the picked program did not run";
    const std::string comspec = (fs::canonical(PACK_DIR) / "COMMAND.COM").string();
    EXPECT_NE(env.find("\nCOMSPEC=" + comspec + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nPC_OUTPUT_DIR=" + elsewhere.string() + "\n"), std::string::npos) << env;
}

// A relative TMPDIR is taken from where the command was started, for the
// private folder and the viewer's machine alike; one that is not there is
// one line naming it whole.
TEST_F(VorteqTest, ARelativeTmpdirIsTakenFromWhereTheCommandStarted)
{
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    fs::create_directories(elsewhere / "rel");
    Run_result r = vorteq({zip.string()}, to_menu + "8", VORTEQ_EXE, {{"TMPDIR", "rel"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_empty(elsewhere / "rel"));

    Run_result missing = vorteq({zip.string()}, to_menu + "8", VORTEQ_EXE, {{"TMPDIR", "missing"}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(lines_of(missing.err), 1) << missing.err;
    EXPECT_NE(missing.err.find((elsewhere / "missing").string()), std::string::npos) << missing.err;
}

// Killed outright while the archive tool unpacks, the launcher takes the
// tool with it: within a second no process is left in the private folder
// and nothing more is written there. The pack's tool on a large archive, and
// a stand-in that never looks at its parent (the launcher's own doing).
TEST_F(VorteqTest, KilledWhileUnpackingTheToolEndsWithIt)
{
    const fs::path zip = root / "BOMB.ZIP";
    write_zero_bomb(zip, 4, 230000000);
    const std::string stand_in =
        install_tree("#!/bin/sh\nwhile :; do echo more >> .unpacking; sleep 0.02; done\n");
    const struct {
        std::string exe;
        std::uintmax_t started;  // bytes written once it is under way
    } cases[] = {{VORTEQ_EXE, 1u << 20}, {stand_in, 50}};
    for (const auto& c : cases) {
        for (const fs::path& left : private_folders()) fs::remove_all(left);
        Owned_child launcher = start_vorteq(c.exe, {zip.string()}, {{"PC_KEYS", "8"}});
        ASSERT_GT(launcher.pid, 0);
        ASSERT_TRUE(wait_for([&] { return bytes_under(temp) > c.started; }, 20)) << c.exe << ": never began";
        kill(launcher.pid, SIGKILL);
        EXPECT_EQ(wait_exit_code(launcher), 128 + SIGKILL);
        const bool ended = wait_for([&] { return processes_in(temp).empty(); }, 1);
        for (pid_t left : processes_in(temp)) kill(left, SIGKILL);
        EXPECT_TRUE(ended) << c.exe << ": the archive tool runs on";
        const std::uintmax_t written = bytes_under(temp);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(bytes_under(temp), written) << c.exe << ": something still writes";
        EXPECT_LT(written, 4ull * 230000000) << c.exe << ": the whole archive came out";
    }
}

// The folder a live launcher holds is not swept by a program of the pack
// started in another PID namespace, where the number in its name is no
// process: the viewer goes on in it, and the launcher removes it at the end.
TEST_F(VorteqTest, ALiveLaunchersFolderOutlivesASweepFromAnotherPidNamespace)
{
    Run_result can = run_program(
        "/usr/bin/unshare", {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "true"}, {});
    if (can.exit_code != 0) GTEST_SKIP() << "no PID namespace here: " << can.err;
    const fs::path zip = root / "ONE.ZIP";
    write_bytes(zip, make_zip({packed_member("A.ANS", as_bytes("x\r\n"), 8)}));
    Owned_child launcher = start_vorteq(VORTEQ_EXE, {zip.string()},
                                        {{"PC_CLOCK", "real"},
                                         {"PC_KEYS", to_menu + "{wait 4000}{shot late}8"},
                                         {"PC_SHOTS", shots.string()}});
    ASSERT_GT(launcher.pid, 0);
    ASSERT_TRUE(wait_for(
        [&] { return private_folders().size() == 1 && fs::exists(private_folders()[0] / "A.ANS"); }, 20));
    const fs::path held = private_folders()[0];

    Run_options options;
    options.folder = elsewhere;
    options.settings = {{"TMPDIR", temp.string()}, {"PC_KEYS", "{wait 200}{Esc}{wait 300}q"}};
    options.wall_limit_s = 60;
    Run_result sweep = run_program("/usr/bin/unshare",
                                   {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
                                    VORTEQ_EXE, "--program", "LOGOINTR.EXE"},
                                   options);
    EXPECT_EQ(sweep.exit_code, 0) << sweep.err;
    EXPECT_TRUE(fs::exists(held / "A.ANS")) << "the live launcher's folder was swept";
    EXPECT_EQ(wait_exit_code(launcher), 0);
    EXPECT_TRUE(shot("late").ok());
    EXPECT_EQ(private_folders_left(), 0);
}

}  // namespace
