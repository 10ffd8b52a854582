// A folder of the user's own art under long names: the viewer lists them
// under their 8.3 aliases and views them, as the command interpreter copies
// and deletes them by alias (command_e2e.cpp).
#include "tests/e2e/viewer_harness.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/unit/zip_fixtures.h"
#include "viewer/art/art.h"

namespace fs = std::filesystem;

namespace {

TEST_F(ViewerTest, LongNamesAreListedAndViewedUnderTheirAliases)
{
    make_file("my_long_artwork_name.ans", "\x1b[2J\x1b[1;36mLong name art\x1b[0m\r\n");
    make_file("Artist-1996.ans", "\x1b[2JBy the artist\r\n");
    make_file("short.ans", "\x1b[2JShort\r\n");
    make_file(".hidden.ans", "never listed");
    make_file("notes about the pack.txt", "not an ANSI file");
    Viewer_result r = run(to_menu + "5{shot picker}{Down}{Enter}{shot view}x{Esc}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;

    Shot picker = shot("picker");
    EXPECT_EQ(picker.row(3).substr(35, 12), "\xBA ARTIST~1 \xBA");
    EXPECT_EQ(picker.row(4).substr(35, 12), "\xBA MY_LON~1 \xBA");
    EXPECT_EQ(picker.row(5).substr(35, 12), "\xBA short    \xBA");
    EXPECT_EQ(picker.row(6).substr(35, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");

    Shot view = shot("view");
    EXPECT_EQ(trimmed(view.row(1)), "Long name art");
    EXPECT_EQ(view.attr(1, 1) & 0x0F, 0x0B);
    // The files are as they were: nothing renamed, nothing left behind.
    EXPECT_TRUE(exists("my_long_artwork_name.ans"));
    EXPECT_FALSE(exists("MY_LON~1.ANS"));
    EXPECT_FALSE(exists("Temp.Dat"));
}

// Two archives of one alias basis, and a folder that changes between two
// listings of the viewer's archive picker (PROBE.EXE, run with Alt+225,
// adds or deletes one): the alias the picker shows for long_archive_b.zip
// stays bound to it, and PKUNZIP, a program of its own started after the
// change, opens that very archive by that alias.
TEST_F(ViewerTest, AnArchivePickedByItsAliasIsTheOnePkunzipOpensAfterTheFolderChanged)
{
    struct Case {
        const char* change;
        std::vector<std::string> archives;  // long_archive_X.zip at the start
        const char* probe_steps;
        std::vector<std::string> first_listing, second_listing;  // the picker's rows 3 on
    };
    const Case cases[] = {
        {"an archive added",
         {"b"},
         "rename:.later.zip:long_archive_a.zip",
         {"LONG_A~1"},
         {"LONG_A~1", "LONG_A~2"}},
        {"an archive deleted",
         {"a", "b"},
         "remove:long_archive_a.zip",
         {"LONG_A~1", "LONG_A~2"},
         {"LONG_A~2"}},
    };
    const auto member_of = [](const std::string& x) {
        return std::string(x == "a" ? "AYE" : "BEE") + ".ANS";
    };
    const auto put_archive = [&](const std::string& name, const std::string& x) {
        write_bytes(dir / name, make_zip({packed_member(member_of(x), as_bytes("\x1b[2JArt\r\n"), 8)}));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path() != shots) std::filesystem::remove_all(e.path());
        const std::filesystem::path temp = dir / "tmp";  // the machine's folder goes there
        std::filesystem::create_directory(temp);
        std::filesystem::copy_file(VIEWER_PKUNZIP, dir / "PKUNZIP.EXE");
        std::filesystem::copy_file(VIEWER_PROBE, dir / "PROBE.EXE");
        for (const std::string& x : c.archives) put_archive("long_archive_" + x + ".zip", x);
        put_archive(".later.zip", "a");  // a dot-file: no DOS program sees it
        // First listing, left by Esc and an empty member name; the probe;
        // the second listing, its first entry picked and listed by PKUNZIP.
        Viewer_result r = run(to_menu + "7{shot first}{Esc}{Enter}{#225}{Down}{Enter}"
                                        "7{shot second}{Enter}?{Enter}{shot list}{Enter}8",
                              {{"PROBE_STEPS", c.probe_steps}, {"TMPDIR", temp.string()}});
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        EXPECT_TRUE(std::filesystem::is_empty(temp))
            << "the machine's folder, its table of aliases with it, is gone";

        const auto picker_rows = [&](const char* name) {
            Shot s = shot(name);
            std::vector<std::string> rows;
            for (int row = 3; s.row(row).substr(35, 2) == "\xBA "; ++row)
                rows.push_back(trimmed(s.row(row).substr(37, 9)));
            return rows;
        };
        EXPECT_EQ(picker_rows("first"), c.first_listing);
        EXPECT_EQ(picker_rows("second"), c.second_listing);
        // long_archive_b.zip under the alias the picker showed it by.
        const std::string alias = c.second_listing.front();
        Shot list = shot("list");
        std::string seen;
        for (const std::string& line : list.lines) seen += trimmed(line) + "\n";
        bool searched = false, b_listed = false, a_listed = false;
        for (const std::string& line : list.lines) {
            searched |= line.find("Searching ZIP: " + alias + ".ZIP") != std::string::npos;
            b_listed |= line.find("BEE.ANS") != std::string::npos;
            a_listed |= line.find("AYE.ANS") != std::string::npos;
        }
        EXPECT_TRUE(searched) << seen;
        EXPECT_TRUE(b_listed) << seen;
        EXPECT_FALSE(a_listed) << seen;
    }
}

// The same for a program picked with Alt+225: the interpreter, started
// after another long-named program came into the folder, runs the one the
// picker showed under that alias (the intro, which sets its own palette),
// not the newcomer (PROBE.EXE again, whose rename finds nothing to do).
TEST_F(ViewerTest, AProgramPickedByItsAliasIsTheOneTheInterpreterStartsAfterTheFolderChanged)
{
    std::filesystem::copy_file(VIEWER_LOGOINTRO, dir / "my_program_b.exe");
    std::filesystem::copy_file(VIEWER_PROBE, dir / "PROBE.EXE");
    std::filesystem::copy_file(VIEWER_PROBE, dir / ".later.exe");
    for (const char* name : {"my_program_b.exe", "PROBE.EXE", ".later.exe"})
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    Viewer_result r = run(to_menu + "{#225}{Down}{Enter}{#225}{Enter}{wait 800}{shot ran}{Esc}8",
                          {{"PROBE_STEPS", "rename:.later.exe:my_program_a.exe"}});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(exists("my_program_a.exe")) << "the probe ran first";
    // MY_PRO~1.EXE, the first entry of the second listing, is the intro.
    Shot ran = shot("ran");
    EXPECT_EQ(ran.mode(), 0x13);
    EXPECT_NE(std::memcmp(ran.dac(), menu_palette, 768), 0) << "the intro, not the probe, ran";
}

}  // namespace
