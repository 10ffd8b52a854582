// DOS on the host, in a fresh temporary directory: 8.3 wildcards, the
// directory search, case-blind names, the read-only rule, program starts with
// their output on the machine's screen, run-time errors and random numbers.

#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/sauce.h"
#include "tests/unit/test_support.h"

namespace {

struct Dos : Scratch_machine {
    void SetUp() override
    {
        Scratch_machine::SetUp();
        console_init();
        unsetenv(host_stderr_variable);
    }
};

TEST(DosNames, WildcardsFollowDosRules)
{
    struct Case {
        const char* spec;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.ANS", "foo.ans", true},
        {"*.Mod", "SONG.MOD", true},
        {"*.Mod", "song.mod", true},
        {"*.ANS", "foo.asc", false},
        {"*.*", "README", true},
        {"*.*", "A.B", true},
        {"*", "README", true},
        {"*", "A.TXT", false},
        {"*.", "README", true},
        {"*.", "A.B", false},
        {"README", "readme", true},
        {"README", "README.TXT", false},
        {"A?.TXT", "A.TXT", true},
        {"A?.TXT", "AB.TXT", true},
        {"A?.TXT", "ABC.TXT", false},
        {"?", "AB", false},
        {"A*B.TXT", "AXYZ.TXT", true},
        {"*.A*", "X.ANS", true},
        {"*.A", "X.ANS", false},
        {"*.A?S", "X.ANS", true},
        {"????????.???", "ABCDEFGH.IJK", true},
        {"ABCDEFGHI.TXT", "ABCDEFGH.TXT", false},
        {"*.ANSI", "X.ANS", false},
        {"A.B.C", "A.B", false},
        {"", "A", false},
        {".ANS", "X.ANS", false},
        {"sub/*.ANS", "X.ANS", false},
        {"*.*", "toolongname.txt", false},
        {"*.*", "a.ansi", false},
        {"*.*", ".hidden", false},
        {"*.*", "NAME.", false},
        {"*.*", "two words", false},
        {"*.*", "caf\xC3\xA9.ans", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.spec, c.name), c.match) << c.spec << " vs " << c.name;
}

TEST_F(Dos, FindReturnsNormal83FilesSortedCaseBlind)
{
    for (const char* n :
         {"b.ans", "A.ANS", "c.Ans", "longername.ans", "x.ansi", ".hid.ans", "zz.txt", "a.ansx"})
        make_file(n);
    mkdir("dir.ans", 0755);
    symlink("zz.txt", "link.ans");     // a link to a regular file counts as that file
    symlink("missing", "gone.ans");    // a dangling one does not
    symlink("dir.ans", "dirlnk.ans");  // a link to a folder is a folder
    mkfifo("pipe.ans", 0644);          // neither file nor folder: never listed

    // Names that do not fit 8.3 come under their aliases ("a.ansx" is
    // A~1.ANS, "x.ansi" X~1.ANS); the dot-file stays hidden.
    std::vector<std::string> want{"A.ANS",    "A~1.ANS",      "b.ans",  "c.Ans",
                                  "link.ans", "LONGER~1.ANS", "X~1.ANS"};
    EXPECT_EQ(dos_find_files("*.ANS"), want);
    EXPECT_EQ(dos_find_files("*.ans", 0x20), want);
    std::vector<std::string> with_dirs{"A.ANS",      "A~1.ANS",  "b.ans",        "c.Ans",  "dir.ans",
                                       "dirlnk.ans", "link.ans", "LONGER~1.ANS", "X~1.ANS"};
    EXPECT_EQ(dos_find_files("*.ANS", 0x10), with_dirs);
    EXPECT_TRUE(dos_find_files("*.ANSI").empty());  // longer than 8.3: nothing
    EXPECT_TRUE(dos_find_files("*.BAS").empty());
    EXPECT_TRUE(dos_find_files("").empty());
    EXPECT_EQ(dos_find_files("A.*"), std::vector<std::string>{"A.ANS"});
}

// Every file operation takes an alias for its long host name: search,
// open, create (which writes the long file), delete; a name no long file
// stands behind is a new file of that name.
TEST_F(Dos, LongNamesAreReachedByTheirAliases)
{
    make_file("my_long_artwork_name.ans", "long art");
    make_file("Artist-1996.ans", "by the artist");
    make_file("song.mod", "");
    EXPECT_EQ(dos_find_files("*.ANS"), (std::vector<std::string>{"ARTIST~1.ANS", "MY_LON~1.ANS"}));
    EXPECT_EQ(dos_find_files("MY_LON~?.*"), std::vector<std::string>{"MY_LON~1.ANS"});
    EXPECT_EQ(dos_resolve_name("my_lon~1.ans"), "my_long_artwork_name.ans");

    FILE* f = dos_open("MY_LON~1.ANS", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 8u);
    std::fclose(f);
    EXPECT_STREQ(buf, "long art");

    f = dos_open("artist~1.ans", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(file_content("Artist-1996.ans"), "new");
    EXPECT_FALSE(std::filesystem::exists("artist~1.ans"));

    EXPECT_TRUE(dos_delete("MY_LON~1.ANS"));
    EXPECT_FALSE(std::filesystem::exists("my_long_artwork_name.ans"));
    EXPECT_FALSE(dos_delete("MY_LON~1.ANS"));
    EXPECT_EQ(errno, ENOENT);

    // Nothing stands behind this one any more: a new file of that very name.
    f = dos_open("MY_LON~1.ANS", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists("MY_LON~1.ANS"));
    // and an alias never takes a name that is there.
    make_file("my_long_other_name.ans", "");
    EXPECT_EQ(dos_resolve_name("MY_LON~2.ANS"), "my_long_other_name.ans");
}

// An alias a search handed out keeps naming its file for the program's life:
// a file created after the listing, with a name sorting before it, gets the
// next number and never takes the alias picked from the listing.
TEST_F(Dos, AnAliasOnceListedKeepsItsFile)
{
    make_file("artwork b.ans", "B");
    make_file("artwork c.ans", "C");
    make_file("artwork d.ans", "D");
    EXPECT_EQ(dos_find_files("*.ANS"),
              (std::vector<std::string>{"ARTWOR~1.ANS", "ARTWOR~2.ANS", "ARTWOR~3.ANS"}));
    make_file("artwork a.ans", "A");
    EXPECT_EQ(dos_resolve_name("ARTWOR~3.ANS"), "artwork d.ans");
    Owned_file f(dos_open("artwor~3.ans", "rb"));
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f.get()), 'D');
    EXPECT_EQ(dos_find_files("*.ANS"),
              (std::vector<std::string>{"ARTWOR~1.ANS", "ARTWOR~2.ANS", "ARTWOR~3.ANS", "ARTWOR~4.ANS"}));
    EXPECT_EQ(dos_resolve_name("ARTWOR~4.ANS"), "artwork a.ans");
    // Its file gone, the alias names nothing, and a newcomer never takes it.
    ASSERT_TRUE(dos_delete("ARTWOR~2.ANS"));
    make_file("artwork aa.ans", "AA");
    EXPECT_EQ(dos_resolve_name("ARTWOR~2.ANS"), "ARTWOR~2.ANS");
    EXPECT_EQ(dos_find_files("*.ANS"),
              (std::vector<std::string>{"ARTWOR~1.ANS", "ARTWOR~3.ANS", "ARTWOR~4.ANS", "ARTWOR~5.ANS"}));
    EXPECT_EQ(dos_resolve_name("ARTWOR~5.ANS"), "artwork aa.ans");
}

// Only regular files are deleted: a FIFO, a folder or a link of that name
// stays, with DOS error 5.
TEST_F(Dos, DeleteLeavesWhatIsNoRegularFile)
{
    ASSERT_EQ(mkfifo("TEMP.DAT", 0600), 0);
    std::filesystem::create_directory("SUB");
    make_file("target.txt", "t");
    ASSERT_EQ(symlink("target.txt", "LINK.DAT"), 0);
    for (const char* name : {"Temp.Dat", "sub", "link.dat"}) {
        errno = 0;
        EXPECT_FALSE(dos_delete(name)) << name;
        EXPECT_EQ(dos_error_from_errno(errno), 5) << name;
    }
    struct stat st {};
    EXPECT_EQ(lstat("TEMP.DAT", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory("SUB"));
    EXPECT_EQ(file_content("target.txt"), "t");
}

TEST_F(Dos, NamesOpenWhateverTheirCase)
{
    make_file("Temp.DAT", "hello");
    FILE* f = dos_open("TEMP.dat", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 8, f), 5u);
    std::fclose(f);
    EXPECT_EQ(dos_resolve_name("temp.dat"), "Temp.DAT");
    EXPECT_EQ(dos_resolve_name("new.dat"), "new.dat");

    // Writing an existing name in another case replaces that file.
    f = dos_open("temp.Dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(file_content("Temp.DAT"), "new");
    EXPECT_NE(access("temp.Dat", F_OK), 0);

    EXPECT_TRUE(dos_delete("TEMP.DAT"));
    EXPECT_NE(access("Temp.DAT", F_OK), 0);
    errno = 0;
    EXPECT_FALSE(dos_delete("temp.dat"));
    EXPECT_EQ(dos_error_from_errno(errno), 2);
}

TEST_F(Dos, OpenRefusesPathsFoldersAndMissingFiles)
{
    mkdir("DIR", 0755);
    make_file("DIR/in.txt");
    struct Case {
        const char* name;
        const char* mode;
        int dos_error;
    };
    for (const Case& c :
         {Case{"DIR/in.txt", "rb", 2}, Case{"..\\x", "rb", 2}, Case{"/etc/passwd", "rb", 2},
          Case{"dir", "rb", 5}, Case{"DIR", "wb", 5}, Case{"missing.txt", "rb", 2}, Case{"", "rb", 2}}) {
        errno = 0;
        EXPECT_EQ(dos_open(c.name, c.mode), nullptr) << c.name;
        EXPECT_EQ(dos_error_from_errno(errno), c.dos_error) << c.name;
    }
    EXPECT_FALSE(dos_delete("DIR"));
    EXPECT_FALSE(dos_delete("DIR/in.txt"));
    EXPECT_EQ(access("DIR/in.txt", F_OK), 0);

    FILE* nul = dos_open("nul", "wb");
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(std::fputs("gone", nul) >= 0, true);
    std::fclose(nul);
    EXPECT_NE(access("nul", F_OK), 0);
}

TEST_F(Dos, FileWithoutWriteBitsIsReadOnlyEvenForRoot)
{
    make_file("LAND3.MAP", "heights");
    ASSERT_EQ(chmod("LAND3.MAP", 0444), 0);
    for (const char* mode : {"r+b", "wb", "ab", "w+"}) {
        errno = 0;
        EXPECT_EQ(dos_open("land3.map", mode), nullptr) << mode;
        EXPECT_EQ(dos_error_from_errno(errno), 5) << mode;
    }
    FILE* f = dos_open("land3.map", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    errno = 0;
    EXPECT_FALSE(dos_delete("Land3.Map"));
    EXPECT_EQ(dos_error_from_errno(errno), 5);
    EXPECT_EQ(file_content("LAND3.MAP"), "heights");
}

TEST_F(Dos, DanglingLinkIsNeverWrittenThrough)
{
    ASSERT_EQ(symlink((dir / "elsewhere.txt").c_str(), "OUT.TXT"), 0);
    EXPECT_EQ(dos_open("out.txt", "wb"), nullptr);
    EXPECT_NE(access("elsewhere.txt", F_OK), 0);
}

// Every way the DOS layer writes, through a link in the folder to a file
// outside it: refused with "access denied", the far file untouched, the
// link still there. Reading through it stays allowed.
TEST_F(Dos, LinksAreNeverWrittenTruncatedOrDeleted)
{
    std::filesystem::create_directory("elsewhere");
    make_file("elsewhere/victim.txt", "victim");
    ASSERT_EQ(symlink("elsewhere/victim.txt", "LINK.TXT"), 0);
    for (const char* mode : {"wb", "ab", "r+b", "w+b", "a+"}) {
        errno = 0;
        EXPECT_EQ(dos_open("link.txt", mode), nullptr) << mode;
        EXPECT_EQ(dos_error_from_errno(errno), 5) << mode;
    }
    EXPECT_FALSE(dos_delete("Link.Txt"));
    EXPECT_EQ(dos_error_from_errno(errno), 5);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"x"}, "LINK.TXT"), -1);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"x"}, "link.txt", true), -1);
    EXPECT_EQ(file_content("elsewhere/victim.txt"), "victim");
    struct stat st;
    ASSERT_EQ(lstat("LINK.TXT", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    FILE* f = dos_open("LINK.TXT", "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 6u);
    std::fclose(f);
    EXPECT_EQ(std::string(buf), "victim");
}

// Opening for writing makes, empties or extends a regular file only, and
// leaves no descriptor behind when it refuses.
TEST_F(Dos, WritingModesCreateEmptyAndExtend)
{
    make_file("DATA.TXT", "0123456789");
    FILE* f = dos_open("data.txt", "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);
    std::fclose(f);
    EXPECT_EQ(file_content("DATA.TXT"), "0123456789ab");
    f = dos_open("data.txt", "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("XY", f);
    std::fclose(f);
    EXPECT_EQ(file_content("DATA.TXT"), "XY23456789ab");
    f = dos_open("DATA.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(file_content("DATA.TXT"), "");
    f = dos_open("NEW.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(access("NEW.TXT", F_OK), 0);
    ASSERT_EQ(mkfifo("PIPE.DAT", 0600), 0);
    EXPECT_EQ(dos_open("pipe.dat", "wb"), nullptr);  // never blocks on a FIFO without a reader
    EXPECT_EQ(dos_open("pipe.dat", "rb"), nullptr);
}

// A machine-wide end (here a time limit) thrown from a wait while a child's
// output is drawn: the pipe and every descriptor are closed and the child is
// waited for, not left running or as a zombie.
// Art, then a SAUCE record with these credits and data type.
std::vector<uint8_t> art_with_sauce(const std::string& art, const std::string& title,
                                    const std::string& author, const std::string& group,
                                    uint8_t data_type = 1)
{
    std::vector<uint8_t> b(art.begin(), art.end());
    b.push_back(0x1A);
    std::vector<uint8_t> r(128, ' ');
    auto put = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), r.begin() + at);
    };
    put(0, "SAUCE00");
    put(7, title);
    put(42, author);
    put(62, group);
    std::fill(r.begin() + 90, r.end(), 0);
    r[94] = data_type;
    r[95] = 1;
    r[96] = 80;
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

std::string credits_now()
{
    Credits c{};
    uint32_t serial = 0;
    EXPECT_TRUE(credits_read(*machine(), c, serial));
    return credits_line(c);
}

TEST_F(Dos, ReadingTextArtPutsItsCreditsUpUntilItCloses)
{
    const std::vector<uint8_t> art = art_with_sauce("\x1b[1;33mHello", "Harbour Lights", "Artist", "Group");
    make_file("art.ans", art);
    make_file("OTHER.ANS", art_with_sauce("x", "Other", "", "Crew"));
    make_file("PLAIN.ANS", "no record here");
    make_file("SONG.MOD", art_with_sauce("M.K.", "Tune", "Composer", "", 4));
    EXPECT_EQ(credits_now(), "");
    {
        Owned_file f(dos_open("ART.ANS", "rb"));
        ASSERT_TRUE(f);
        EXPECT_EQ(credits_now(), "Harbour Lights by Artist / Group");
        // The stream reads and seeks as any other.
        std::vector<uint8_t> back(art.size() + 10);
        EXPECT_EQ(std::fread(back.data(), 1, back.size(), f.get()), art.size());
        back.resize(art.size());
        EXPECT_EQ(back, art);
        EXPECT_EQ(std::fseek(f.get(), 0, SEEK_END), 0);
        EXPECT_EQ(std::ftell(f.get()), static_cast<long>(art.size()));
        EXPECT_EQ(std::fseek(f.get(), 5, SEEK_SET), 0);
        EXPECT_EQ(std::fgetc(f.get()), '3');
        // A failed open is no file viewed: the credits stay.
        EXPECT_EQ(dos_open("MISSING.ANS", "rb"), nullptr);
        EXPECT_EQ(credits_now(), "Harbour Lights by Artist / Group");
        EXPECT_TRUE(f.close());
        EXPECT_EQ(credits_now(), "");
    }
    {
        // A second file's credits are not taken down by the first one's close.
        Owned_file first(dos_open("ART.ANS", "r"));
        Owned_file second(dos_open("OTHER.ANS", "rb"));
        EXPECT_EQ(credits_now(), "Other / Crew");
        first.close();
        EXPECT_EQ(credits_now(), "Other / Crew");
        second.close();
        EXPECT_EQ(credits_now(), "");
        // Another file opened for reading takes them down.
        Owned_file art_file(dos_open("ART.ANS", "rb"));
        Owned_file plain(dos_open("PLAIN.ANS", "rb"));
        EXPECT_EQ(credits_now(), "");
        ASSERT_TRUE(plain);
        EXPECT_GE(fileno(plain.get()), 0);
    }
    // Written to, a module or an archive: read, not viewed, and a stream
    // over the descriptor as ever.
    for (const char* mode : {"r+b", "ab", "a+b"}) {
        SCOPED_TRACE(mode);
        Owned_file f(dos_open("ART.ANS", mode));
        ASSERT_TRUE(f);
        EXPECT_EQ(credits_now(), "");
        EXPECT_GE(fileno(f.get()), 0);
    }
    Owned_file song(dos_open("SONG.MOD", "rb"));
    ASSERT_TRUE(song);
    EXPECT_EQ(credits_now(), "");
    EXPECT_GE(fileno(song.get()), 0);
    EXPECT_EQ(file_content("art.ans").size(), art.size());
}

TEST_F(Dos, AStreamOverADescriptorReadsAsAnOpenDoes)
{
    make_file("MEMBER.ANS", art_with_sauce("member", "Zipped", "Someone", ""));
    const int fd = open("MEMBER.ANS", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Owned_file f(dos_read_stream(fd));
    ASSERT_TRUE(f);
    EXPECT_EQ(credits_now(), "Zipped by Someone");
    char word[7] = {};
    EXPECT_EQ(std::fread(word, 1, 6, f.get()), 6u);
    EXPECT_STREQ(word, "member");
    f.close();
    EXPECT_EQ(credits_now(), "");
    // The descriptor went with the stream.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(Dos, ExecEndedFromAWaitLeavesNoDescriptorOrChild)
{
    auto open_descriptors = [] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            (void)e;
            ++n;
        }
        return n;
    };
    int before = open_descriptors();
    machine()->host.quit_code.store(124 + 1);
    int code = -1;
    try {
        // The bell waits for its tone: that wait ends the program.
        dos_exec("/bin/sh", {"-c", "printf 'x\\a'; exec sleep 30"});
    } catch (const Program_exit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 124);
    EXPECT_EQ(open_descriptors(), before);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// What a child's bytes come to on the console: a character of code page 437
// for each whole UTF-8 sequence, '?' for one with no glyph or that is no
// character, the bytes as they came where they are not UTF-8 at all.
TEST_F(Dos, ExecShowsTheChildsUtf8AsCodePage437)
{
    const struct {
        const char* what;
        std::string out;  // the child's bytes, as sh's printf writes them
        std::string shown;
    } cases[] = {
        {"shade", "\\342\\226\\221", "\xB0"},
        {"split between reads", "\\342'; sleep 0.1; printf '\\226\\221", "\xB0"},
        {"no glyph", "\\342\\202\\254", "?"},  // U+20AC
        {"overlong", "\\340\\201\\201", "?"},  // 'A' in three bytes
        {"surrogate", "\\355\\240\\200", "?"},
        {"broken", "\\303(", "\xC3("},
        {"lone continuation", "\\200x", "\x80x"},
        {"cut short at the end", "\\342\\226", "\xE2\x96"},
    };
    int row = 1;
    for (const auto& c : cases) {
        goto_xy(1, row);
        EXPECT_EQ(dos_exec("/bin/sh", {"-c", "printf '" + c.out + "'"}), 0) << c.what;
        EXPECT_EQ(row_text(row, 1, static_cast<int>(c.shown.size())), c.shown) << c.what;
        EXPECT_EQ(where_x(), 1 + static_cast<int>(c.shown.size())) << c.what;
        ++row;
    }
}

TEST_F(Dos, ExecDrawsTheChildsOutputAtTheCursor)
{
    goto_xy(5, 3);
    text_attr = 0x1B;
    int code = dos_exec("/usr/bin/printf", {"one\\ntwo\\tx\\ncaf\xC3\xA9"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(row_text(3, 5, 7), "one");
    EXPECT_EQ(trimmed_row(4), "two     x");
    EXPECT_EQ(row_text(5, 1, 4), "caf\x82");  // UTF-8 shown as code page 437
    EXPECT_EQ(text_memory()[(2 * 80 + 4) * 2 + 1], 0x1B);
    EXPECT_EQ(where_x(), 5);
    EXPECT_EQ(where_y(), 5);

    // Standard error arrives on the screen as well, and the exit code comes back.
    goto_xy(1, 10);
    code = dos_exec("/bin/ls", {"/no/such/place"});
    EXPECT_EQ(code, 2);
    EXPECT_NE(trimmed_row(10), "");
    EXPECT_EQ(dos_exec("/bin/false", {}), 1);
}

TEST_F(Dos, ExecRedirectsToNulOrAFile)
{
    goto_xy(1, 1);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"hidden"}, "NUL"), 0);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"hidden"}, "nul"), 0);
    EXPECT_EQ(trimmed_row(1), "");
    EXPECT_EQ(where_x(), 1);

    make_file("Out.Txt", "old content that is longer");
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"first\\n"}, "OUT.TXT"), 0);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"second\\n"}, "out.txt", true), 0);
    EXPECT_EQ(file_content("Out.Txt"), "first\nsecond\n");
    EXPECT_EQ(trimmed_row(1), "");

    ASSERT_EQ(chmod("Out.Txt", 0444), 0);
    EXPECT_EQ(dos_exec("/usr/bin/printf", {"x"}, "out.txt"), -1);
    EXPECT_EQ(file_content("Out.Txt"), "first\nsecond\n");
}

TEST_F(Dos, ExecPassesTheEnvironmentAndTheHostsStandardError)
{
    setenv("PC_CHECK", "inherited", 1);
    goto_xy(1, 1);
    EXPECT_EQ(dos_exec("/usr/bin/printenv", {"PC_CHECK"}), 0);
    EXPECT_EQ(trimmed_row(1), "inherited");
    EXPECT_EQ(dos_exec("/usr/bin/printenv", {host_stderr_variable}), 0);
    EXPECT_EQ(trimmed_row(2), "3");

    // Descriptor 3 of the child is our standard error, also when its own
    // output goes to a file.
    char ours[256] = {};
    ASSERT_GT(readlink("/proc/self/fd/2", ours, sizeof ours - 1), 0);
    EXPECT_EQ(dos_exec("/usr/bin/readlink", {"/proc/self/fd/3"}, "fd.txt"), 0);
    EXPECT_EQ(file_content("fd.txt"), std::string(ours) + "\n");
}

TEST_F(Dos, ExecOfAMissingProgramFails)
{
    make_file("NOTEXEC.EXE", "text");
    for (const char* p : {"./NO_SUCH.EXE", "/no/such/program", "./NOTEXEC.EXE", "."})
        EXPECT_EQ(dos_exec(p, {}), -1) << p;
    EXPECT_EQ(trimmed_row(1), "");
}

int runtime_error_code(int number, uint16_t seg, uint16_t off)
{
    try {
        runtime_error(number, seg, off);
    } catch (const Program_exit& e) {
        return e.code;
    }
    return -1;
}

TEST_F(Dos, RuntimeErrorReportsOnConsoleAndStderrAndExits)
{
    goto_xy(1, 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_error_code(2, 0x0ABC, 0x00FF), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 002 at 0ABC:00FF.\n");
    EXPECT_EQ(trimmed_row(4), "Runtime error 002 at 0ABC:00FF.");
    EXPECT_EQ(where_y(), 5);

    // A child writes to the host's standard error that it was handed, not
    // to its own, which its parent draws on the console.
    FILE* log = std::fopen("host.log", "w+");
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(dup2(fileno(log), host_stderr_fd), host_stderr_fd);
    setenv(host_stderr_variable, "3", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_error_code(100, 0x1234, 0xBEEF), 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file_content("host.log"), "Runtime error 100 at 1234:BEEF.\n");
    EXPECT_EQ(trimmed_row(5), "Runtime error 100 at 1234:BEEF.");
    close(host_stderr_fd);
    std::fclose(log);
}

TEST_F(Dos, RuntimeErrorShowsOnTheGraphicsScreen)
{
    set_video_mode(0x13);  // as flyover leaves it, without the console's help
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_error_code(5, 0, 0x10), 5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 005 at 0000:0010.\n");
    int lit = 0;
    for (int i = 0; i < 8 * 320; ++i) lit += frame_buffer()[i] != 0;
    EXPECT_GT(lit, 50);  // the glyphs of the first text row
}

TEST(DosRandom, BelowTheBoundUniformAndSeeded)
{
    EXPECT_EQ(random_below(0), 0u);
    EXPECT_EQ(random_below(1), 0u);
    random_seed(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 20; ++i) first.push_back(random_below(1000));
    random_seed(42);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(random_below(1000), first[i]);

    // Counts for 6 outcomes over 60000 draws: chi-square with 5 degrees of
    // freedom stays far below 30 for a fair generator.
    int counts[6] = {};
    for (int i = 0; i < 60000; ++i) {
        uint32_t r = random_below(6);
        ASSERT_LT(r, 6u);
        ++counts[r];
    }
    double chi = 0;
    for (int c : counts) chi += (c - 10000.0) * (c - 10000.0) / 10000.0;
    EXPECT_LT(chi, 30.0);
    // A bound just above half the range would show modulo bias plainly.
    const uint32_t big = 0x80000001u;
    int low = 0;
    for (int i = 0; i < 20000; ++i) low += random_below(big) < big / 2;
    EXPECT_NEAR(low, 10000, 500);
}

TEST(DosRandom, RandomizeSeedsFromMachineTime)
{
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    randomize();
    uint32_t a = random_below(1u << 30);
    randomize();
    uint32_t b = random_below(1u << 30);
    EXPECT_EQ(a, b);  // machine time did not move in between
    wait_until_us(machine_time_us() + 2000000);
    randomize();
    EXPECT_NE(random_below(1u << 30), a);
}

}  // namespace
