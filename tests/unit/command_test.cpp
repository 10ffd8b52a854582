// The command interpreter: command texts taken apart, program lookup, and
// COPY, DEL and program runs in a fresh temporary directory.

#include "tools/command/command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/console/console.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tests/unit/test_support.h"

namespace {

// Quotes hide blanks, '>', '<' and '|' from the parser and are then dropped, joining what touches
// them: pre"mid dle"post is the one word "premid dlepost". An unclosed quote runs to the end of
// the text, and an empty pair still counts as a word, though not as an output name. A redirection
// may stand before further arguments, and of two the last one wins. The signs & and ; are ordinary
// characters.
TEST(CommandParse, Table)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
        const char* output;
        bool append;
        const char* error;
    };
    const Case cases[] = {
        {"Del Temp.Dat", {"Del", "Temp.Dat"}, "", false, ""},
        {"Pkunzip -o ART.ZIP X.ANS > Nul", {"Pkunzip", "-o", "ART.ZIP", "X.ANS"}, "Nul", false, ""},
        {"Copy x.ans Temp.Dat>NUL", {"Copy", "x.ans", "Temp.Dat"}, "NUL", false, ""},
        {"  \tprog   a\t b  ", {"prog", "a", "b"}, "", false, ""},
        {"Pkunzip -o A.ZIP \"a>b|c<d.ans\"", {"Pkunzip", "-o", "A.ZIP", "a>b|c<d.ans"}, "", false, ""},
        {"say \"two words\"x y", {"say", "two wordsx", "y"}, "", false, ""},
        {"say pre\"mid dle\"post", {"say", "premid dlepost"}, "", false, ""},
        {"say \"unterminated > x | y", {"say", "unterminated > x | y"}, "", false, ""},
        {"say \"\" x", {"say", "", "x"}, "", false, ""},
        {"prog >> log.txt arg", {"prog", "arg"}, "log.txt", true, ""},
        {"prog > a.txt > b.txt", {"prog"}, "b.txt", false, ""},
        {"prog > \"out file\"", {"prog"}, "out file", false, ""},
        {"prog a&b;c", {"prog", "a&b;c"}, "", false, ""},
        {"", {}, "", false, ""},
        {"a | b", {}, "", false, "Pipes not supported"},
        {"a|b", {}, "", false, "Pipes not supported"},
        {"a > out | b", {}, "", false, "Pipes not supported"},
        {"a < in.txt", {}, "", false, "Input redirection not supported"},
        {"a >", {}, "", false, "Syntax error"},
        {"a > > b", {}, "", false, "Syntax error"},
        {"a > \"\"", {}, "", false, "Syntax error"},
    };
    for (const Case& c : cases) {
        Parsed_command p = parse_command(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(p.error, c.error);
        // On an error only the message is pinned, so the words, output and append columns of those
        // rows are placeholders that are not compared.
        if (!p.error.empty()) continue;
        EXPECT_EQ(p.words, c.words);
        EXPECT_EQ(p.output, c.output);
        EXPECT_EQ(p.append, c.append);
    }
}

// The arguments are joined again with single blanks, after a leading /C in either case is taken
// off, even when it touches the command as in /CDel. Quotes and '>' inside an argument pass
// through as they are, because parse_command takes them apart later.
TEST(CommandParse, TextFromArguments)
{
    struct Case {
        std::vector<std::string> args;
        const char* text;
    };
    const Case cases[] = {
        {{"/C", "Del", "Temp.Dat"}, "Del Temp.Dat"},
        {{"/C Del Temp.Dat"}, "Del Temp.Dat"},
        {{"/c", "Pkunzip -o A.ZIP \"x y\" > Nul"}, "Pkunzip -o A.ZIP \"x y\" > Nul"},
        {{"/CDel", "x"}, "Del x"},
        {{"  /C   LOGOINTR.EXE"}, "LOGOINTR.EXE"},
        {{"prog", "arg"}, "prog arg"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // The pointers stay good because the strings live in the table. No null pointer closes the
        // list, so command_text has to go by the count.
        std::vector<char*> argv{const_cast<char*>("COMMAND.COM")};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(command_text(static_cast<int>(argv.size()), argv.data()), c.text);
    }
}

// Points PATH at a folder that does not exist, so a program is found only if the test itself put
// it in place. That keeps the results independent of what the host has installed.
struct Command : Scratch_machine {
    std::string old_path;

    void SetUp() override
    {
        // Copied into a string before setenv, which may overwrite the memory getenv points to. The
        // check is needed because a std::string cannot be made from a null pointer.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", "/nonexistent", 1);
        Scratch_machine::SetUp();
        console_attach();
    }
    void TearDown() override
    {
        setenv("PATH", old_path.c_str(), 1);
        Scratch_machine::TearDown();
    }
};

// Asks the host for the exact spelling. With TEMP.DAT present, exists("Temp.Dat") is false on a
// case-sensitive file system, which is how tests see that no second file was made beside the
// first.
bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Rows are counted from 1 and lose their padding, so an empty screen comes back as 25 line ends
// and nothing else.
std::string screen_text()
{
    std::string all;
    for (int r = 1; r <= 25; ++r) all += trimmed_row(r) + "\n";
    return all;
}

TEST_F(Command, FindsProgramsCaseBlindHereThenOnThePath)
{
    // Links to a host program give the lookup something that can really be run under a DOS name,
    // in capitals here and in small letters below.
    ASSERT_EQ(symlink("/usr/bin/printf", "PKUNZIP.EXE"), 0);
    ASSERT_EQ(symlink("/usr/bin/printf", "intro.com"), 0);
    // A plain file with the right suffix: it must be passed over, both by its bare name and by its
    // full one.
    make_file("DATA.EXE", "not a program");
    std::filesystem::create_directory("bin");
    ASSERT_EQ(symlink("/usr/bin/printf", "bin/Tool"), 0);
    // The first folder on this PATH does not exist, so the search has to step over it and go on to
    // bin.
    setenv("PATH", (dir.string() + "/missing:" + dir.string() + "/bin").c_str(), 1);

    EXPECT_EQ(find_program("Pkunzip"), "./PKUNZIP.EXE");
    EXPECT_EQ(find_program("pkunzip.exe"), "./PKUNZIP.EXE");
    EXPECT_EQ(find_program("INTRO"), "./intro.com");
    EXPECT_EQ(find_program("tool"), dir.string() + "/bin/Tool");
    // A full host path runs as it stands, whatever the current directory
    // holds under its last name; one that names no program runs nothing.
    const std::string tool = dir.string() + "/bin/Tool";
    EXPECT_EQ(find_program(tool), tool);
    // These find nothing: a plain data file, a name found nowhere, relative names with a folder in
    // them, an empty name, and folders. Only a bare name or a full host path can name a program.
    for (const char* none : {"DATA", "DATA.EXE", "nosuch", "bin/Tool", "./PKUNZIP.EXE", "", ".", "bin"})
        EXPECT_EQ(find_program(none), "") << none;
    // A full path is matched by its exact letters, so bin/tool fails where bin/Tool exists, unlike
    // the bare name "tool" above.
    for (const std::string& none :
         {dir.string() + "/DATA.EXE", dir.string() + "/bin", dir.string() + "/bin/tool"})
        EXPECT_EQ(find_program(none), "") << none;
}

TEST_F(Command, CopyIntoTheScratchFileCaseBlind)
{
    make_file("ART.ans", "\x1b[1mART");
    make_file("TEMP.DAT", "");
    EXPECT_EQ(run_command_text("Copy art.ANS Temp.Dat > Nul"), 0);
    // Both names were found whatever their case, so the copy went into the TEMP.DAT already there
    // instead of making a new Temp.Dat.
    EXPECT_EQ(file_content("TEMP.DAT"), "\x1b[1mART");
    EXPECT_FALSE(exists("Temp.Dat"));
    EXPECT_EQ(screen_text(), std::string(25, '\n'));  // the report went to NUL

    EXPECT_EQ(run_command_text("copy ART.ANS new.dat"), 0);
    EXPECT_EQ(file_content("new.dat"), "\x1b[1mART");
    EXPECT_EQ(trimmed_row(1), "        1 file(s) copied");

    EXPECT_EQ(run_command_text("COPY art.ans other.dat >> LOG.TXT"), 0);
    // The second spelling must lead to the same log. Two reports in LOG.TXT show both that '>>'
    // adds to the end and that the name was matched without regard to case.
    EXPECT_EQ(run_command_text("COPY art.ans other.dat >> log.txt"), 0);
    EXPECT_EQ(file_content("LOG.TXT"), "        1 file(s) copied\r\n        1 file(s) copied\r\n");
}

TEST_F(Command, FailedCopiesLeaveTheTargetAlone)
{
    make_file("TEMP.DAT", "keep me");
    make_file("A.TXT", "a");
    make_file("LOCKED.DAT", "locked");
    ASSERT_EQ(chmod("LOCKED.DAT", 0444), 0);
    struct Case {
        const char* text;
        const char* message;
    };
    // The first row sends its output to Nul, yet its message is still expected on the screen:
    // errors do not follow the redirection. A COPY with one name takes the current folder as its
    // target, so it meets the source itself.
    const Case cases[] = {
        {"Copy missing.ans Temp.Dat > Nul", "File not found - missing.ans"},
        {"Copy temp.dat TEMP.DAT", "File cannot be copied onto itself"},
        {"Copy a.txt locked.dat", "Access denied - locked.dat"},
        {"Copy a.txt", "File cannot be copied onto itself"},
        {"Copy", "Required parameter missing"},
        {"Copy a.txt sub/x.dat", "File creation error - sub/x.dat"},
        {"Copy *.zip Temp.Dat", "File not found - *.zip"},
    };
    // Each case must print exactly one row. A case that printed nothing, or two rows, would shift
    // the check of every later one.
    int row = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(run_command_text(c.text), 1) << c.text;
        EXPECT_EQ(trimmed_row(row++), c.message) << c.text;
    }
    EXPECT_EQ(file_content("TEMP.DAT"), "keep me");
    EXPECT_EQ(file_content("LOCKED.DAT"), "locked");
    EXPECT_EQ(file_content("A.TXT"), "a");
}

// A built-in whose output file cannot be opened does nothing at all, as a
// program in its place would not start.
TEST_F(Command, BuiltInsDoNotRunWhenTheirRedirectionCannotBeOpened)
{
    make_file("A.TXT", "a");
    make_file("GONE.TXT", "g");
    make_file("LOCKED.TXT", "locked");
    ASSERT_EQ(chmod("LOCKED.TXT", 0444), 0);
    struct Case {
        const char* text;
        const char* message;
    };
    // The messages carry no file name, unlike COPY's own "Access denied - locked.dat", so they
    // show that the redirection was refused and not the copy.
    const Case cases[] = {
        {"COPY A.TXT X.TXT > ../red.txt", "File creation error"},
        {"copy a.txt x.txt >> locked.txt", "Access denied"},
        {"DEL gone.txt > sub/log.txt", "File creation error"},
        {"del GONE.TXT > LOCKED.TXT", "Access denied"},
    };
    int row = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(run_command_text(c.text), 1) << c.text;
        EXPECT_EQ(trimmed_row(row++), c.message) << c.text;
    }
    // No X.TXT and an untouched GONE.TXT show that the output file is opened before COPY or DEL
    // does any work.
    EXPECT_FALSE(exists("X.TXT"));
    EXPECT_TRUE(exists("GONE.TXT"));
    EXPECT_FALSE(exists("../red.txt"));
    EXPECT_EQ(file_content("LOCKED.TXT"), "locked");
}

// COPY onto a linked target and '>' into a linked file are refused; the
// file the link points at keeps its bytes. A linked source is read.
TEST_F(Command, NothingIsWrittenThroughALink)
{
    std::filesystem::create_directory("far");
    make_file("far/victim.txt", "victim");
    make_file("A.TXT", "a");
    ASSERT_EQ(symlink("far/victim.txt", "LINKED.TXT"), 0);
    ASSERT_EQ(symlink("/usr/bin/printf", "ECHOER.EXE"), 0);
    EXPECT_EQ(run_command_text("copy a.txt linked.txt"), 1);
    EXPECT_EQ(trimmed_row(1), "Access denied - linked.txt");
    EXPECT_EQ(run_command_text("echoer x > LINKED.TXT"), 1);
    EXPECT_EQ(trimmed_row(2), "Access denied");
    EXPECT_EQ(run_command_text("copy a.txt b.txt > linked.txt"), 1);
    EXPECT_EQ(run_command_text("del linked.txt"), 1);
    // Row 4, because the refusal of the redirected copy before it took row 3. DEL refuses the link
    // too and does not remove it.
    EXPECT_EQ(trimmed_row(4), "Access denied - linked.txt");
    EXPECT_EQ(file_content("far/victim.txt"), "victim");
    EXPECT_FALSE(exists("b.txt"));

    EXPECT_EQ(run_command_text("copy linked.txt COPY.TXT > nul"), 0);
    EXPECT_EQ(file_content("COPY.TXT"), "victim");
}

TEST_F(Command, CopyWithAWildcardJoinsTheFiles)
{
    make_file("B.PRT", "two");
    make_file("a.prt", "one");
    // B.PRT was made first, yet the result starts with a.prt's text: matches are joined by name
    // with case ignored, not by age or byte value.
    EXPECT_EQ(run_command_text("copy *.prt ALL.TXT > nul"), 0);
    EXPECT_EQ(file_content("ALL.TXT"), "onetwo");
}

TEST_F(Command, DelRemovesOneFileCaseBlind)
{
    make_file("TEMP.DAT", "x");
    make_file("keep.dat", "y");
    EXPECT_EQ(run_command_text("Del Temp.Dat"), 0);
    EXPECT_FALSE(exists("TEMP.DAT"));
    EXPECT_TRUE(exists("keep.dat"));
    EXPECT_EQ(run_command_text("Del Temp.Dat"), 1);
    // Still on row 1, so the successful DEL before it printed nothing.
    EXPECT_EQ(trimmed_row(1), "File not found - Temp.Dat");
    EXPECT_EQ(run_command_text("Del"), 1);

    make_file("RO.DAT", "z");
    // On Unix, removing a file depends on the folder's permissions, not the file's. The host would
    // allow this one to go, so DEL has to look at the missing write bit itself.
    ASSERT_EQ(chmod("RO.DAT", 0444), 0);
    EXPECT_EQ(run_command_text("del ro.dat"), 1);
    EXPECT_TRUE(exists("RO.DAT"));
    std::filesystem::create_directory("SUB");
    // DEL takes files only: a folder is refused even when it is empty.
    EXPECT_EQ(run_command_text("del sub"), 1);
    EXPECT_TRUE(exists("SUB"));
}

TEST_F(Command, DelWildcardsDeleteMatchesAndAskBeforeEverything)
{
    for (const char* n : {"A.TMP", "b.tmp", "C.DAT", "D.DAT"}) make_file(n, "x");
    EXPECT_EQ(run_command_text("del *.TMP"), 0);
    EXPECT_FALSE(exists("A.TMP"));
    EXPECT_FALSE(exists("b.tmp"));
    EXPECT_TRUE(exists("C.DAT"));

    std::string error;
    // Loaded once for both DEL *.* commands below: the first uses up "n" and Enter, the second "y"
    // and Enter. Saying no still returns 0.
    ASSERT_TRUE(keyscript_load("n{Enter}y{Enter}", error)) << error;
    EXPECT_EQ(run_command_text("del *.*"), 0);
    EXPECT_TRUE(exists("C.DAT"));
    // On row 1, so the earlier del *.TMP neither asked nor printed anything.
    EXPECT_EQ(trimmed_row(1), "All files in directory will be deleted!");
    EXPECT_EQ(run_command_text("del *.*"), 0);
    EXPECT_FALSE(exists("C.DAT"));
    EXPECT_FALSE(exists("D.DAT"));
}

TEST_F(Command, ProgramsRunWithTheirArgumentsAndExitCode)
{
    // printf prints its first argument and adds no line end, so the cursor stays behind the text.
    // That is why the test moves to row 3 before the next run.
    ASSERT_EQ(symlink("/usr/bin/printf", "ECHOER.EXE"), 0);
    ASSERT_EQ(symlink("/bin/ls", "LISTER.COM"), 0);

    EXPECT_EQ(run_command_text("echoer hello"), 0);
    EXPECT_EQ(trimmed_row(1), "hello");
    goto_xy(1, 3);
    // Inside quotes the signs reach the program as one argument, so no file named b is made.
    EXPECT_EQ(run_command_text("Echoer \"a > b | c\""), 0);
    EXPECT_EQ(trimmed_row(3), "a > b | c");
    EXPECT_FALSE(exists("b"));

    EXPECT_EQ(run_command_text("ECHOER.EXE quiet > nul"), 0);
    EXPECT_EQ(run_command_text("echoer saved > OUT.TXT"), 0);
    EXPECT_EQ(file_content("OUT.TXT"), "saved");
    EXPECT_EQ(trimmed_row(4), "");

    // GNU ls ends with 2 when it cannot reach a path it was given. The interpreter's own refusals
    // in these tests return 1, so a 2 must be the program's code passed on.
    EXPECT_EQ(run_command_text("lister /no/such/place > nul"), 2);
}

TEST_F(Command, RefusedAndUnknownCommands)
{
    ASSERT_EQ(symlink("/usr/bin/printf", "ECHOER.EXE"), 0);
    make_file("LOCKED.TXT", "locked");
    ASSERT_EQ(chmod("LOCKED.TXT", 0444), 0);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"nosuch.exe", "Bad command or file name"},
        {"\xE1", "Bad command or file name"},  // the picker's cancel marker
        {"?", "Bad command or file name"},
        {"echoer x | more", "Pipes not supported"},
        {"echoer < in.txt", "Input redirection not supported"},
        {"echoer x >", "Syntax error"},
        {"echoer x > locked.txt", "Access denied"},
    };
    // As in the other tables, every refusal must take one row and return 1.
    int row = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(run_command_text(c.text), 1) << c.text;
        EXPECT_EQ(trimmed_row(row++), c.message) << c.text;
    }
    EXPECT_EQ(file_content("LOCKED.TXT"), "locked");
    // A refused pipe must not leave its right-hand side behind as a file.
    EXPECT_FALSE(exists("more"));
    // An empty text is no error: there is nothing to run and the result is 0.
    EXPECT_EQ(run_command_text(""), 0);
}

}  // namespace
