// Menu keys 7 and 0xE1 end to end: the real viewer, interpreter and
// archive tool on ZIP files made here, and an intro started from the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/e2e/viewer_harness.h"
#include "tests/unit/zip_fixtures.h"
#include "viewer/art/art.h"
#include "viewer/commands.h"

namespace fs = std::filesystem;

namespace {

const std::string member_prompt = "Name Of Ansi You Wish To View/Extract [?/List] [";

class ArchiveTest : public ViewerTest {
protected:
    fs::path temp = dir / "tmp";  // TMPDIR of the run: the extraction folders go there

    void SetUp() override
    {
        ViewerTest::SetUp();
        fs::create_directory(temp);
        fs::copy_file(VIEWER_PKUNZIP, dir / "PKUNZIP.EXE");
    }
    Viewer_result run_with(const std::string& keys) { return run(keys, {{"TMPDIR", temp.string()}}); }
    void put_zip(const std::string& name, const std::vector<Fixture_member>& members) const
    {
        write_bytes(dir / name, make_zip(members));
    }
    // The run's folder, less the shots and the TMPDIR.
    std::vector<std::string> folder() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != shots && e.path() != temp) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Extraction folders left in TMPDIR.
    int extraction_folders_left() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(temp))
            n += e.path().filename().string().rfind("viewer-member-", 0) == 0;
        return n;
    }
};

// Row (1-25) of the last line that holds `text`; 0 when none does.
int last_row_with(const Shot& s, const std::string& text)
{
    for (int r = 25; r >= 1; --r)
        if (s.lines[r - 1].find(text) != std::string::npos) return r;
    return 0;
}

int rows_with(const Shot& s, const std::string& text)
{
    return static_cast<int>(std::count_if(s.lines.begin(), s.lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

const Bytes greets_in_zip = as_bytes("\x1b[1;33mGreets from inside the archive\r\n");

TEST_F(ArchiveTest, QuestionMarkListsTheMatchingMembersAndAsksAgainBelow)
{
    put_zip("ART.ZIP", {packed_member("A.ANS", sample_art(3000, 1), 1),
                        packed_member("B.ANS", sample_art(5000, 2), 6, 6),
                        packed_member("C.TXT", sample_art(2000, 3), 3)});
    Viewer_result r =
        run_with(to_menu + "7{Enter}?{Enter}{shot one}?{Enter}?{Enter}?{Enter}{shot four}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    Shot one = shot("one");
    EXPECT_EQ(one.lines[0].rfind(member_prompt + "?", 0), 0u) << one.lines[0];
    EXPECT_EQ(rows_with(one, "Searching ZIP: ART.ZIP"), 1);
    EXPECT_GT(last_row_with(one, "A.ANS"), 1);
    EXPECT_GT(last_row_with(one, "B.ANS"), 1);
    EXPECT_EQ(last_row_with(one, "C.TXT"), 0) << "the listing follows the file pattern *.ANS";
    // The prompt again, on the row below the listing's total.
    EXPECT_EQ(last_row_with(one, member_prompt), last_row_with(one, "2 files") + 1);

    // Four listings have scrolled the screen; the last prompt still follows the last listing.
    Shot four = shot("four");
    EXPECT_GE(rows_with(four, "Searching ZIP: ART.ZIP"), 2);
    EXPECT_EQ(last_row_with(four, member_prompt), last_row_with(four, "2 files") + 1);
    EXPECT_EQ(extraction_folders_left(), 0);
}

TEST_F(ArchiveTest, MemberIsViewedThroughTheScratchFileAndTheUsersFileSurvives)
{
    put_zip("ART.ZIP", {packed_member("GREETS.ANS", greets_in_zip, 1)});
    make_file("greets.ans", "my own greets");
    const std::vector<std::string> before = folder();
    // The view, then the scratch file itself through the ANSI list.
    Viewer_result r = run_with(to_menu + "7{Enter}GREETS.ANS{Enter}{shot view}{Enter}{shot menu}"
                                         "6TEMP.DAT{Enter}5{Enter}{shot scratch}{Enter}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    EXPECT_EQ(trimmed(shot("view").lines[0]), "Greets from inside the archive");
    EXPECT_EQ(shot("view").attr(1, 1), 0x0E);
    EXPECT_EQ(trimmed(shot("scratch").lines[0]), "Greets from inside the archive");
    Shot menu = shot("menu");
    EXPECT_EQ(menu.mode(), 0x13);
    EXPECT_EQ(std::memcmp(menu.frame(), menu_picture, 63999), 0);
    // The user's file as it was, no extracted copy anywhere, the scratch file gone at quit.
    EXPECT_EQ(read_text(dir / "greets.ans"), "my own greets");
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(extraction_folders_left(), 0);
}

TEST_F(ArchiveTest, EmptyReplyAndEscInThePickerExtractNothing)
{
    put_zip("ART.ZIP", {packed_member("A.ANS", greets_in_zip, 8)});
    const std::vector<std::string> before = folder();
    Viewer_result r = run_with(to_menu + "7{Enter}{Enter}{shot empty}7{Esc}{shot prompt}{Enter}{shot menu}"
                                         "7{Enter} \"  \" {Enter}{shot blank}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    // Blanks and quotes name no member (and so not every member).
    EXPECT_EQ(trimmed(shot("blank").lines[0]).find("PAUSE"), 3u) << shot("blank").lines[0];
    for (const char* name : {"empty", "menu"}) {
        Shot s = shot(name);
        EXPECT_EQ(s.mode(), 0x13) << name;
        EXPECT_EQ(std::memcmp(s.frame(), menu_picture, 63999), 0) << name;
    }
    // Esc leaves the picker for the member prompt all the same.
    EXPECT_EQ(shot("prompt").lines[0].rfind(member_prompt, 0), 0u) << shot("prompt").lines[0];
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(extraction_folders_left(), 0);
}

TEST_F(ArchiveTest, AMemberTheArchiveLacksIsSaidSoAndTheMenuFollows)
{
    put_zip("ART.ZIP", {packed_member("A.ANS", greets_in_zip, 8)});
    make_file("NOPE.ANS", "mine");
    const std::vector<std::string> before = folder();
    Viewer_result r = run_with(to_menu + "7{Enter}NOPE.ANS{Enter}{shot view}{Enter}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot view = shot("view");
    EXPECT_EQ(trimmed(view.lines[0]),
              "Cannot view NOPE.ANS from ART.ZIP: no such member (PKUNZIP exit code 11).");
    EXPECT_NE(view.lines[1].find("PAUSE"), std::string::npos) << view.lines[1];
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(trimmed(view.lines[row - 1]), "") << row;
    EXPECT_EQ(std::memcmp(shot("menu").frame(), menu_picture, 63999), 0);
    EXPECT_EQ(read_text(dir / "NOPE.ANS"), "mine");
    EXPECT_EQ(folder(), before);
}

TEST_F(ArchiveTest, NoArchivesSaysSoAndPauses)
{
    make_files(2);
    Viewer_result r = run_with(to_menu + "7{shot notice}{Enter}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    Shot notice = shot("notice");
    EXPECT_EQ(trimmed(notice.lines[0]), "No Zip Files Found In Current Dir");
    EXPECT_NE(notice.lines[1].find("PAUSE"), std::string::npos) << notice.lines[1];
    EXPECT_EQ(std::memcmp(shot("menu").frame(), menu_picture, 63999), 0);
}

// '>', '<' and '|' typed as a member name or a file pattern are characters
// of a name: nothing is written, read or piped by them.
TEST_F(ArchiveTest, RedirectionCharactersInTypedTextStayCharacters)
{
    put_zip("ART.ZIP", {packed_member("A.ANS", greets_in_zip, 8)});
    const std::vector<std::string> before = folder();
    Viewer_result r = run_with(to_menu + "7{Enter}A.ANS>EVIL.TXT{Enter}{shot view}{Enter}"
                                         "7{Enter}A.ANS|MORE{Enter}{Enter}"
                                         "7{Enter}A.ANS <A.ANS{Enter}{Enter}"
                                         "6*.ANS>SPEC.TXT{Enter}7{Enter}?{Enter}{shot list}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(folder(), before);
    // The quoted name is one the archive does not hold.
    EXPECT_EQ(trimmed(shot("view").lines[0]),
              "Cannot view A.ANS>EVIL.TXT from ART.ZIP: no such member (PKUNZIP exit code 11).");
    // The pattern reaches the tool whole; it matches nothing there.
    EXPECT_EQ(last_row_with(shot("list"), "A.ANS"), 0);
    EXPECT_GT(last_row_with(shot("list"), "Searching ZIP: ART.ZIP"), 0);
    EXPECT_EQ(extraction_folders_left(), 0);
}

// Alt+225 picks LOGOINTR.EXE, which runs in the viewer's window; the key
// that ends its blob is the menu's next key.
TEST_F(ArchiveTest, ProgramKeyRunsAnIntroAndTheMenuReadsTheKeyItLeaves)
{
    fs::remove(dir / "PKUNZIP.EXE");
    fs::copy_file(VIEWER_LOGOINTRO, dir / "LOGOINTR.EXE");
    make_files(1);
    Viewer_result r = run_with(
        to_menu + "{#225}{shot programs}{Enter}{wait 800}{shot logo}5{shot picker}{Esc}{shot menu}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    // The program picker is drawn on the menu's graphics screen.
    Shot programs = shot("programs");
    EXPECT_EQ(programs.mode(), 0x13);
    EXPECT_NE(std::memcmp(programs.frame(), menu_picture, 63999), 0);
    // The box stands whole at the right of the 40-column screen: left of
    // column 27, below the heading, the menu picture is untouched.
    int touched = 0;
    for (int y = 8; y < 200; ++y)
        for (int x = 0; x < 26 * 8; ++x) touched += programs.pixel(x, y) != menu_picture[y * 320 + x];
    EXPECT_EQ(touched, 0);
    Shot logo = shot("logo");
    EXPECT_EQ(logo.mode(), 0x13);
    EXPECT_NE(std::memcmp(logo.dac(), menu_palette, 768), 0) << "the intro's own palette";
    EXPECT_NE(std::memcmp(logo.frame(), menu_picture, 63999), 0);
    // '5' ended the blob and opened the ANSI list from the menu.
    EXPECT_EQ(trimmed(shot("picker").lines[0]), "Choose An Ansi :");
    Shot menu = shot("menu");
    EXPECT_EQ(menu.mode(), 0x13);
    EXPECT_EQ(std::memcmp(menu.frame(), menu_picture, 63999), 0);
}

// The pack in a folder of its own, the art in another, no COMSPEC: the
// interpreter and the archive tool are found beside VIEWER.EXE.
TEST_F(ArchiveTest, ThePacksProgramsAreFoundBesideTheViewer)
{
    const fs::path pack = dir / "pack", art = dir / "art";
    fs::create_directories(pack);
    fs::create_directories(art);
    fs::copy_file(VIEWER_EXE, pack / "VIEWER.EXE");
    fs::copy_file(VIEWER_COMSPEC, pack / "COMMAND.COM");
    fs::rename(dir / "PKUNZIP.EXE", pack / "PKUNZIP.EXE");
    write_bytes(art / "ART.ZIP", make_zip({packed_member("A.ANS", greets_in_zip, 5)}));

    Run_options options;
    options.folder = art;
    options.argv0 = "VIEWER.EXE";
    options.settings = {{"PC_KEYS", to_menu + "7{Enter}?{Enter}{shot list}A.ANS{Enter}{shot view}{Enter}8"},
                        {"PC_SHOTS", shots.string()},
                        {"TMPDIR", temp.string()},
                        {"COMSPEC", ""}};
    options.wall_limit_s = 90;
    Run_result r = run_program((pack / "VIEWER.EXE").string(), {}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(last_row_with(shot("list"), "A.ANS"), 1);
    EXPECT_EQ(trimmed(shot("view").lines[0]), "Greets from inside the archive");
    EXPECT_FALSE(fs::exists(art / "A.ANS"));
    EXPECT_EQ(extraction_folders_left(), 0);
}

}  // namespace

// Key 7 shows a failure as one line before the pause, never a cut member or
// the bytes of a view before: a bad CRC, a truncated archive, a tool killed
// while it writes, a bomb past the bound, a scratch name that is a link, a
// FIFO or a read-only file.
TEST_F(ArchiveTest, FailuresAreSaidAndNothingCutOrStaleIsViewed)
{
    Fixture_member bad = packed_member("BAD.ANS", greets_in_zip, 8);
    bad.wrong_crc = true;
    put_zip("ART.ZIP", {packed_member("GOOD.ANS", greets_in_zip, 8), bad,
                        packed_member("BOMB.ANS", Bytes(scratch_file_limit + 1, 'x'), 8)});
    Bytes cut = make_zip({packed_member("GOOD.ANS", greets_in_zip, 8)});
    cut.resize(cut.size() / 2);
    write_bytes(dir / "CUT.ZIP", cut);
    // GOOD.ANS first, so a failure that showed the scratch file as it was would show it.
    Viewer_result r =
        run_with(to_menu + "7{Enter}GOOD.ANS{Enter}{Enter}7{Enter}BAD.ANS{Enter}{shot crc}{Enter}"
                           "7{Enter}GOOD.ANS{Enter}{Enter}7{Down}{Enter}GOOD.ANS{Enter}{shot cut}{Enter}"
                           "7{Enter}BOMB.ANS{Enter}{shot bomb}{Enter}"
                           "7{Enter}*.ANS{Enter}{shot all}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    const struct {
        const char* shot;
        const char* line;
    } seen[] = {
        {"crc", "Cannot view BAD.ANS from ART.ZIP: bad CRC, its data are damaged (PKUNZIP exit code 4)."},
        {"cut", "Cannot view GOOD.ANS from CUT.ZIP: a damaged or truncated archive (PKUNZIP exit code 3)."},
        {"bomb", "Cannot view BOMB.ANS from ART.ZIP: it is larger than 32 MB, which Temp.Dat holds at most."},
        {"all", "Cannot view *.ANS from ART.ZIP: bad CRC, its data are damaged (PKUNZIP exit code 4)."},
    };
    for (const auto& s : seen) {
        Shot shown = shot(s.shot);
        // A line longer than the screen goes on on the next row.
        const std::string line = s.line;
        EXPECT_EQ(trimmed(shown.lines[0]), trimmed(line.substr(0, 80))) << s.shot;
        if (line.size() > 80) EXPECT_EQ(shown.lines[1].rfind(line.substr(80), 0), 0u) << s.shot;
        EXPECT_EQ(rows_with(shown, "Greets from inside the archive"), 0) << s.shot;
        EXPECT_GE(rows_with(shown, "PAUSE"), 1) << s.shot;
    }
    EXPECT_EQ(extraction_folders_left(), 0);
}

// An archive packed today, of long names: "?" lists each under the 8.3
// alias a folder of those files gives it, before its own name, and the
// alias typed at the prompt views the member, which the tool extracts under
// its own name into the viewer's private folder.
TEST_F(ArchiveTest, LongMemberNamesAreListedAndViewedUnderTheirAliases)
{
    put_zip("NEW.ZIP", {packed_member("My Greatest Art 1996.ans", greets_in_zip, 8),
                        packed_member("another long artwork.ans", as_bytes("\x1b[2JAnother\r\n"), 8),
                        packed_member("notes about the pack.txt", as_bytes("notes\r\n"), 0),
                        packed_member("SHORT.ANS", as_bytes("short\r\n"), 0)});
    const std::vector<std::string> before = folder();
    Viewer_result r = run_with(to_menu + "7{Enter}?{Enter}{shot list}mygrea~1.ans{Enter}{shot view}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    Shot list = shot("list");
    // A listing line longer than the screen goes on on the next row.
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += list.row(row);
    EXPECT_NE(screen.find("  8b1bcaa5  MYGREA~1.ANS  My Greatest Art 1996.ans"), std::string::npos) << screen;
    EXPECT_NE(screen.find("  ANOTHE~1.ANS  another long artwork.ans"), std::string::npos) << screen;
    EXPECT_GT(last_row_with(list, "  SHORT.ANS"), 1);
    EXPECT_EQ(last_row_with(list, "notes about"), 0) << "the listing follows the file pattern *.ANS";
    EXPECT_EQ(last_row_with(list, member_prompt), last_row_with(list, "3 files") + 1);

    Shot view = shot("view");
    EXPECT_EQ(trimmed(view.lines[0]), "Greets from inside the archive");
    EXPECT_EQ(view.attr(1, 1), 0x0E);
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(extraction_folders_left(), 0);
}

// A user's archive and program under long names: listed under their 8.3
// aliases, the archive's member copied into the scratch file and viewed,
// the scratch file deleted by the clean-up at quit; the program run by its
// alias.
TEST_F(ArchiveTest, LongNamedArchiveAndProgramAreUsedByTheirAliases)
{
    put_zip("My Art Collection 1996.zip", {packed_member("GREETS.ANS", greets_in_zip, 1)});
    const std::vector<std::string> before = folder();
    Viewer_result r = run_with(to_menu + "7{shot archives}{Enter}GREETS.ANS{Enter}{shot view}{Enter}"
                                         "6TEMP.DAT{Enter}5{Enter}{shot scratch}{Enter}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(shot("archives").row(3).substr(35, 12), "\xBA MYARTC~1 \xBA");
    EXPECT_EQ(trimmed(shot("view").lines[0]), "Greets from inside the archive");
    EXPECT_EQ(trimmed(shot("scratch").lines[0]), "Greets from inside the archive");
    EXPECT_EQ(folder(), before) << "the archive stays, Temp.Dat is gone";
    EXPECT_EQ(extraction_folders_left(), 0);

    fs::remove(dir / "PKUNZIP.EXE");
    fs::copy_file(VIEWER_LOGOINTRO, dir / "my favourite intro.exe");
    fs::permissions(dir / "my favourite intro.exe", fs::perms::owner_exec, fs::perm_options::add);
    // The only program in the folder, picked (on the graphics screen) as
    // MYFAVO~1.EXE and started through the interpreter by that name.
    r = run_with(to_menu + "{#225}{Enter}{wait 800}{shot logo}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_NE(std::memcmp(shot("logo").dac(), menu_palette, 768), 0) << "the intro runs with its own palette";
}

// VIEWER.EXE picked with Alt+225 in the viewer: it runs in the folder whose
// scratch file its parent holds, views a file and an archive member through
// that file, and quits leaving it; the parent then views a member through
// Temp.Dat as ever and removes it at its own quit.
TEST_F(ArchiveTest, AViewerStartedFromTheViewerBorrowsTheScratchFileAndGivesItBack)
{
    fs::copy_file(VIEWER_EXE, dir / "VIEWER.EXE");
    put_zip("ART.ZIP", {packed_member("GREETS.ANS", greets_in_zip, 1),
                        packed_member("HELLO.ANS", as_bytes("\x1b[2J\x1b[1;32mHello again\r\n"), 8)});
    make_file("OWN.ANS", "\x1b[2JThe folder's own art\r\n");
    const std::vector<std::string> before = folder();
    // The programs are PKUNZIP.EXE and VIEWER.EXE. The child: sound, title,
    // a file, a member, quit. The parent: a member, Temp.Dat itself, quit.
    Viewer_result r =
        run_with(to_menu + "{#225}{Down}{Enter}{shot child_sound}5{shot child_title}{Enter}"
                           "5{Enter}{shot child_file}{Enter}{Esc}"
                           "7{Enter}GREETS.ANS{Enter}{shot child_member}{Enter}8"
                           "{shot parent_menu}7{Enter}HELLO.ANS{Enter}{shot parent_member}{Enter}"
                           "6TEMP.DAT{Enter}5{Enter}{shot scratch}{Enter}{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(r.errors.find("another viewer"), std::string::npos) << r.errors;

    EXPECT_EQ(trimmed(shot("child_sound").row(1)), "Select Sound Output - [ ]");
    Shot title = shot("child_title");
    EXPECT_EQ(title.mode(), 0x13);
    EXPECT_EQ(std::memcmp(title.frame(), title_picture, 62400), 0);
    EXPECT_EQ(trimmed(shot("child_file").lines[0]), "The folder's own art");
    EXPECT_EQ(trimmed(shot("child_member").lines[0]), "Greets from inside the archive");
    Shot menu = shot("parent_menu");
    EXPECT_EQ(menu.mode(), 0x13);
    EXPECT_EQ(std::memcmp(menu.frame(), menu_picture, 63999), 0);
    EXPECT_EQ(trimmed(shot("parent_member").lines[0]), "Hello again");
    EXPECT_EQ(shot("parent_member").attr(1, 1), 0x0A);
    // The child left Temp.Dat to the parent, which filled it with its own member.
    EXPECT_EQ(trimmed(shot("scratch").lines[0]), "Hello again");
    EXPECT_EQ(folder(), before) << "Temp.Dat gone at the parent's quit, nothing else left";
    EXPECT_EQ(extraction_folders_left(), 0);
}
