// Generated 8.3 aliases: host names of one folder in, DOS names out.

#include "platform/dos/alias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace {

struct Folder_case {
    const char* what;
    std::vector<std::string> host;
    std::vector<std::string> dos;
};

TEST(Alias, TableOfFolders)
{
    const Folder_case cases[] = {
        {"names that fit 8.3 stay as they are, case included",
         {"song.mod", "TITLE.ANS", "a", "Temp.Dat"},
         {"song.mod", "TITLE.ANS", "a", "Temp.Dat"}},
        {"a long name: six characters, ~1, three of the extension, upper case",
         {"my_long_artwork_name.ans"},
         {"MY_LON~1.ANS"}},
        {"a short name with a refused character",
         {"Artist-1996.ans", "a+b.ans", "[x].txt"},
         {"ARTIST~1.ANS", "A_B~1.ANS", "_X_~1.TXT"}},
        {"collisions count up in the host names' byte order",
         {"my_long_b.ans", "my_long_a.ans", "My_Long_c.ans"},
         {"MY_LON~3.ANS", "MY_LON~2.ANS", "MY_LON~1.ANS"}},
        {"several dots: the last one starts the extension, the others go",
         {"archive.tar.gz", "v1.2.3.ansi", "a.b.c"},
         {"ARCHIV~1.GZ", "V123~1.ANS", "AB~1.C"}},
        {"blanks are dropped, a trailing dot leaves no extension",
         {"My Art File.ans", "notes."},
         {"MYARTF~1.ANS", "NOTES~1"}},
        {"only refused characters: one '_' for each character, UTF-8 included",
         {"\xE2\x98\x85\xE2\x98\x85.\xC3\xA9t\xC3\xA9", "+=+", "   .ans"},
         {"__~1._T_", "___~1", "_~1.ANS"}},
        {"a long extension alone makes a name long",
         {"readme.text", "readme.txt"},
         {"README~1.TEX", "readme.txt"}},
        {"an alias never takes the name of a file that fits 8.3",
         {"MY_LON~1.ANS", "my_long_name.ans", "my_lon~2.ans", "my_long_other.ans"},
         {"MY_LON~1.ANS", "MY_LON~3.ANS", "my_lon~2.ans", "MY_LON~4.ANS"}},
        {"dot-files and the folder entries are hidden",
         {".", "..", ".hidden", ".config.ans", "x.ans"},
         {"", "", "", "", "x.ans"}},
        {"UTF-8 letters in a name that would otherwise fit; a byte that is not UTF-8 is one '_' too",
         {"caf\xC3\xA9.ans", "x\xFF\xC3.ans", "\xF0\x9F\x8E\xA8 art.ans"},
         {"CAF_~1.ANS", "X__~1.ANS", "_ART~1.ANS"}},
    };
    for (const Folder_case& c : cases) EXPECT_EQ(dos_aliases(c.host), c.dos) << c.what;
}

// Past ~9 the number takes a character more of the name, as in DOS.
TEST(Alias, TenthOfOneBasisGivesUpAnotherCharacter)
{
    std::vector<std::string> host;
    for (int i = 0; i < 12; ++i)
        host.push_back("long_artwork_" + std::string(1, static_cast<char>('a' + i)) + ".ans");
    std::vector<std::string> dos = dos_aliases(host);
    EXPECT_EQ(dos[0], "LONG_A~1.ANS");
    EXPECT_EQ(dos[8], "LONG_A~9.ANS");
    EXPECT_EQ(dos[9], "LONG_~10.ANS");
    EXPECT_EQ(dos[11], "LONG_~12.ANS");
}

// The same folder listed in any order gives every file the same alias, and
// no two files share a DOS name, even against names that fit 8.3 in
// another case.
TEST(Alias, StableAndUniqueWhateverTheListingOrder)
{
    std::vector<std::string> host = {"Picture One.ans", "picture_two.ans",   "PICTUR~1.ANS",
                                     "picture~3.ans",   "picture three.ans", "pictures of 1996.ans",
                                     "picture_two.ansi"};
    std::vector<std::string> first = dos_aliases(host);
    std::set<std::string> seen;
    for (const std::string& d : first) {
        std::string key = d;
        std::transform(key.begin(), key.end(), key.begin(), [](char c) { return std::toupper(c); });
        EXPECT_TRUE(seen.insert(key).second) << d << " given twice";
        EXPECT_TRUE(dos_fits_83(d)) << d;
    }
    std::vector<std::string> order = host;
    for (int round = 0; round < 20; ++round) {
        std::next_permutation(order.begin(), order.end());
        std::vector<std::string> again = dos_aliases(order);
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::size_t at = std::find(host.begin(), host.end(), order[i]) - host.begin();
            EXPECT_EQ(again[i], first[at]) << order[i];
        }
    }
}

// Every DOS name maps back to its host file, case-blind; names that are not
// there map to nothing.
TEST(Alias, AliasesMapBackToTheirHostFiles)
{
    std::vector<std::string> host = {"my_long_artwork_name.ans", "my_long_other.ans", "song.mod", ".hidden"};
    EXPECT_EQ(dos_alias_host(host, "MY_LON~1.ANS"), "my_long_artwork_name.ans");
    EXPECT_EQ(dos_alias_host(host, "my_lon~2.ans"), "my_long_other.ans");
    EXPECT_EQ(dos_alias_host(host, "SONG.MOD"), "song.mod");
    EXPECT_EQ(dos_alias_host(host, "MY_LON~3.ANS"), "");
    EXPECT_EQ(dos_alias_host(host, "my_long_artwork_name.ans"), "");
    EXPECT_EQ(dos_alias_host(host, ""), "");
    EXPECT_EQ(dos_alias_host(host, ".hidden"), "");
}

// Aliases handed out before keep their files: a name new to the folder that
// sorts before them takes the next number free, also a number whose file is
// gone; an 8.3 file of that very name takes its name back.
TEST(Alias, HandedOutAliasesKeepTheirFiles)
{
    const Dos_alias_table given = {{"artwork b.ans", "ARTWOR~1.ANS"},
                                   {"artwork c.ans", "ARTWOR~2.ANS"},
                                   {"artwork d.ans", "ARTWOR~3.ANS"},
                                   {"artwork gone.ans", "ARTWOR~4.ANS"}};
    struct Case {
        const char* what;
        std::vector<std::string> host;
        std::vector<std::string> dos;
    };
    const Case cases[] = {
        {"the folder unchanged: the same aliases",
         {"artwork b.ans", "artwork c.ans", "artwork d.ans"},
         {"ARTWOR~1.ANS", "ARTWOR~2.ANS", "ARTWOR~3.ANS"}},
        {"a name sorting first comes in: it gets ~5, past the one of a file gone",
         {"artwork d.ans", "artwork a.ans", "artwork b.ans", "artwork c.ans"},
         {"ARTWOR~3.ANS", "ARTWOR~5.ANS", "ARTWOR~1.ANS", "ARTWOR~2.ANS"}},
        {"one goes: the others keep theirs",
         {"artwork b.ans", "artwork d.ans"},
         {"ARTWOR~1.ANS", "ARTWOR~3.ANS"}},
        {"an 8.3 file of that name: the long one gets a number free",
         {"ARTWOR~2.ANS", "artwork c.ans"},
         {"ARTWOR~2.ANS", "ARTWOR~5.ANS"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_aliases(c.host, given), c.dos) << c.what;
        for (std::size_t i = 0; i < c.host.size(); ++i)
            EXPECT_EQ(dos_alias_host(c.host, c.dos[i], given), c.host[i]) << c.what;
    }
    // The file whose alias was handed out is gone: that alias names nothing.
    EXPECT_EQ(dos_alias_host({"artwork a.ans"}, "ARTWOR~4.ANS", given), "");
    // Without a table, the names alone decide.
    EXPECT_EQ(dos_aliases({"artwork a.ans", "artwork b.ans"}),
              (std::vector<std::string>{"ARTWOR~1.ANS", "ARTWOR~2.ANS"}));
}

}  // namespace
