// The catalogue of a pack: a folder and a ZIP of the same files, the order
// art sites list them in, each piece's fields, what is left out and why,
// and the sizes and blinking that only drawing tells.
#include "tools/gallery/catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/e2e_support.h"
#include "tests/unit/gallery_fixtures.h"
#include "tests/unit/zip_fixtures.h"
#include "tools/gallery/draw.h"

namespace fs = std::filesystem;

namespace {

// Gives the names in the catalogue's own order, so one comparison checks both which pieces were
// kept and how they were sorted.
std::vector<std::string> names_of(const Catalog& c)
{
    std::vector<std::string> n;
    for (const Piece& p : c.pieces) n.push_back(p.name);
    return n;
}

// The info files come first and the art after them. FILE_ID.DIZ leads even though B.NFO comes
// before it by name.
const std::vector<std::string> expected_order = {"FILE_ID.DIZ", "B.NFO",      "pack.nfo",
                                                 hostile_name,  long_name,    "Alpha.ANS",
                                                 "cafe.ans",    "picture.xb", "zeta.ans"};

// Looks for a part of a note, so a test pins the file's name and the start of the reason while the
// rest of the wording may change.
bool has_note(const Catalog& c, const std::string& part)
{
    return std::any_of(c.notes.begin(), c.notes.end(),
                       [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

// What both a folder and a ZIP of sample_pack() must give.
void expect_sample_catalog(const Catalog& c)
{
    EXPECT_EQ(names_of(c), expected_order);
    // Fatal, because modules[0] must not be read from an empty list. An ASSERT leaves only this
    // helper: the calling test goes on with its own checks.
    ASSERT_EQ(c.modules.size(), 1u);
    EXPECT_EQ(c.modules[0].name, "TUNE.MOD");
    EXPECT_EQ(c.modules[0].size, 1088u);
    // A file that is neither a piece nor a module is still reported by name.
    EXPECT_EQ(c.others, std::vector<std::string>{"SETUP.EXE"});

    for (const Piece& p : c.pieces) {
        // Works out the kind again from the name alone. It knows the suffix in all small or all
        // capital letters only, so a sample file named x.Nfo would be expected to be art.
        const bool info = p.name == "FILE_ID.DIZ" || p.name.ends_with(".nfo") || p.name.ends_with(".NFO");
        EXPECT_EQ(p.kind, info ? Piece_kind::info : Piece_kind::art) << p.name;
        EXPECT_EQ(p.size, p.bytes.size()) << p.name;
    }
    const Piece* alpha = catalog_find(c, "Alpha.ANS");
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(alpha->sauce.has_value());
    EXPECT_EQ(alpha->sauce->title, hostile_title);
    EXPECT_EQ(alpha->sauce->author, "Artist");
    EXPECT_EQ(alpha->sauce->group, "Group of 96");
    EXPECT_EQ(sauce_date_text(alpha->sauce->date), "1996-07-04");
    EXPECT_EQ(alpha->sauce->comments, (std::vector<std::string>{"first comment line", "second & <last>"}));
    EXPECT_EQ(alpha->format, Art_format::ansi);
    EXPECT_EQ(alpha->width, 80);
    // This piece has a SAUCE record and its height is known before any drawing; zeta.ans below has
    // none and stays at 0.
    EXPECT_EQ(alpha->height, 2);

    const Piece* zeta = catalog_find(c, "zeta.ans");
    ASSERT_NE(zeta, nullptr);
    EXPECT_FALSE(zeta->sauce.has_value());
    EXPECT_EQ(zeta->height, 0) << "only playing tells an ANSI file's height";

    const Piece* xb = catalog_find(c, "picture.xb");
    ASSERT_NE(xb, nullptr);
    // An XBin header states its own width and height, so both are there without playing the file.
    EXPECT_EQ(xb->format, Art_format::xbin);
    EXPECT_EQ(xb->width, 6);
    EXPECT_EQ(xb->height, 3);

    const Piece* diz = catalog_find(c, "FILE_ID.DIZ");
    ASSERT_NE(diz, nullptr);
    // Kind and format are separate: the piece is of kind info, yet it still gets a format that
    // says how to read its bytes.
    EXPECT_EQ(diz->format, Art_format::ascii);

    const Piece* cafe = catalog_find(c, "cafe.ans");
    ASSERT_NE(cafe, nullptr);
    ASSERT_TRUE(cafe->sauce.has_value());
    // The record keeps the title in code page 437, and cp437_text turns it into UTF-8 only when it
    // is to be shown.
    EXPECT_EQ(cp437_text(cafe->sauce->title), "Caf\u00e9");
}

}  // namespace

TEST(Catalog, FolderListsInfoFirstThenByNameWithEachPiecesFields)
{
    Scratch s("catalog");
    const fs::path pack = s.root / "pack";
    write_pack_folder(pack, sample_pack());
    // The target is relative to the link's own folder, so the link leads to a good piece. It is
    // left out for being a link, not for being broken.
    fs::create_symlink("zeta.ans", pack / "link.ans");
    // The folder holds a file that would count as art, so finding no inner.ans shows that the
    // listing does not go down into folders.
    fs::create_directories(pack / "sub");
    write_text(pack / "sub" / "inner.ans", "inner\r\n");

    Catalog c;
    std::string why;
    ASSERT_TRUE(catalog_open(pack.string(), c, why)) << why;
    expect_sample_catalog(c);
    EXPECT_EQ(c.title, "pack");
    EXPECT_EQ(catalog_find(c, "link.ans"), nullptr);
    EXPECT_EQ(catalog_find(c, "inner.ans"), nullptr);
    EXPECT_TRUE(has_note(c, "link.ans: a link")) << "a link is never followed";
    EXPECT_TRUE(has_note(c, "sub: a folder"));
}

TEST(Catalog, ZipGivesMembersTheirOwnNamesAndLeavesOutUnsafeOnes)
{
    Scratch s("catalog");
    Pack_files files = sample_pack();
    std::vector<Fixture_member> members;
    // Every sample file goes in under PACK/ and deflated. The expected names have no such prefix,
    // so the catalogue must drop the folder and unpack the data to match.
    for (const auto& [name, bytes] : files) {
        Fixture_member m;
        m.name = "PACK/" + name;
        m.data.assign(bytes.begin(), bytes.end());
        m.packed = deflate_encode(m.data);
        // 8 is the ZIP format's number for deflate and must agree with how packed was made.
        m.method = 8;
        members.push_back(m);
    }
    auto stored = [](const std::string& name, const std::string& bytes) {
        Fixture_member m;
        m.name = name;
        m.data.assign(bytes.begin(), bytes.end());
        m.packed = m.data;
        return m;
    };
    members.push_back(stored("../evil.ans", "climbs out"));
    // Once its folder is dropped this name equals that of PACK/zeta.ans. The sample members were
    // added earlier, so this one is the latecomer that gets refused.
    members.push_back(stored("OTHER/zeta.ans", "a second zeta"));
    Fixture_member link = stored("link.ans", "zeta.ans");
    // The high byte, 3, names Unix as the system that made the entry. That gives the upper 16 bits
    // of the external attributes their meaning as a Unix file mode, and 0120777 is the mode of a
    // symbolic link. The member's data are then the link's target.
    link.made_by = (3 << 8) | 20;
    link.external_attributes = 0120777u << 16;
    members.push_back(link);
    Fixture_member bad = stored("bad.ans", "damaged data");
    bad.wrong_crc = true;
    members.push_back(bad);
    members.push_back(stored("M\x81SIC.ANS", "music\r\n"));  // code page 437 u umlaut
    members.push_back(stored("ART/", ""));                   // a folder entry
    const fs::path zip = s.root / "SUMMER96.ZIP";
    write_bytes(zip, make_zip(members));

    Catalog c;
    std::string why;
    ASSERT_TRUE(catalog_open(zip.string(), c, why)) << why;
    EXPECT_EQ(c.title, "SUMMER96");
    // The CP437 name joins the order among the rest.
    std::vector<std::string> order = expected_order;
    // Position 7 lies between cafe.ans and picture.xb, which holds only if letter case is ignored:
    // by plain byte values the capital M would come before the small c. Adding a name to
    // expected_order ahead of this place means changing the 7.
    order.insert(order.begin() + 7, "M\u00fcSIC.ANS");
    EXPECT_EQ(names_of(c), order);
    EXPECT_TRUE(has_note(c, "evil.ans"));
    EXPECT_TRUE(has_note(c, "OTHER/zeta.ans: zeta.ans is taken"));
    EXPECT_TRUE(has_note(c, "link.ans: a link"));
    EXPECT_TRUE(has_note(c, "bad.ans: its data fail their CRC"));
    // Tells the two files apart by length, the second being 13 bytes long. It counts on zeta.ans
    // being the first entry of sample_pack().
    EXPECT_EQ(catalog_find(c, "zeta.ans")->bytes.size(), files[0].second.size()) << "the first zeta kept";
    EXPECT_FALSE(fs::exists(s.root / "evil.ans")) << "nothing is extracted";

    // Without the extra members, a ZIP gives what the folder gives.
    write_bytes(zip, pack_zip(sample_pack(), "PACK/"));
    // Opens into the same Catalog as before. Pieces or notes of the first archive must not linger,
    // or the order and the counts checked next would be off.
    ASSERT_TRUE(catalog_open(zip.string(), c, why)) << why;
    expect_sample_catalog(c);
}

TEST(Catalog, UnreadablePacksAreRefusedWithAReason)
{
    Scratch s("catalog");
    write_text(s.root / "NOTZIP.ZIP", "this is no archive at all");
    const struct {
        fs::path path;
        const char* why;
    } cases[] = {
        {s.root / "missing", "No such file"},
        {s.root / "NOTZIP.ZIP", "not a ZIP"},
    };
    // Each refusal must give false and also a reason, matched by a part of its text.
    for (const auto& t : cases) {
        Catalog c;
        std::string why;
        EXPECT_FALSE(catalog_open(t.path.string(), c, why)) << t.path;
        EXPECT_NE(why.find(t.why), std::string::npos) << why;
    }
}

// What a page shows of an info file: its text alone, as UTF-8.
TEST(Catalog, InfoTextIsTheDataAloneAsUtf8)
{
    // The rows show each step: CR LF becomes LF and blank lines at the end go, escape sequences
    // vanish, and 1Ah ends the text. In the third row DBh, B0h and 82h become their UTF-8
    // characters, while the bell and the tab give nothing. Markup comes back unescaped, so
    // escaping is left to whoever builds the page. The 1Ah row is two literals because the hex
    // escape would otherwise take in the first letters of "after".
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"TEST PACK\r\n  two lines\r\n\r\n  \r\n", "TEST PACK\n  two lines"},
        {"\x1b[1;33mbold\x1b[0m plain\r\n", "bold plain"},
        {"\xdb\xb0 caf\x82\x07\tend", "\u2588\u2591 caf\u00e9end"},
        {"before\x1a"
         "after the end of file",
         "before"},
        {"<script>alert(1)</script>&amp;", "<script>alert(1)</script>&amp;"},
        {"", ""},
    };
    for (const auto& t : cases) {
        Catalog c;
        catalog_add(c, "FILE_ID.DIZ", std::vector<std::uint8_t>(t.bytes.begin(), t.bytes.end()));
        ASSERT_EQ(c.pieces.size(), 1u) << t.bytes;
        EXPECT_EQ(info_text(c.pieces[0]), t.text) << t.bytes;
    }
    // A record's bytes are not the text; a long file gives its first 8 KB.
    Catalog c;
    std::string with_record = "shown\r\n";
    with_record += '\x1a';
    // Seven characters and 121 blanks make 128 bytes, the fixed length of a SAUCE record.
    with_record += "SAUCE00" + std::string(121, ' ');
    catalog_add(c, "a.nfo", std::vector<std::uint8_t>(with_record.begin(), with_record.end()));
    const std::string long_text(20000, 'x');
    catalog_add(c, "b.nfo", std::vector<std::uint8_t>(long_text.begin(), long_text.end()));
    ASSERT_EQ(c.pieces.size(), 2u);
    EXPECT_EQ(info_text(c.pieces[0]), "shown");
    // 20000 characters are cut to 8192. Each x is one byte in UTF-8, so this row cannot tell a
    // limit in bytes from one in characters.
    EXPECT_EQ(info_text(c.pieces[1]).size(), 8192u);
}

TEST(CatalogDraw, PlayingGivesSizeAndBlinkingAsDrawn)
{
    catalog_draw_start();
    Sauce_fields ice;
    ice.flags = 1;  // iCE colours: bit 7 is a bright background
    // The first two rows both use the blink sequence, and only the iCE flag makes the second one
    // steady. Heights count rows used: three line ends and a last text give 4, 60 line feeds and
    // "end" give 61, a line end after the last text adds none, and an empty file still has one
    // row.
    const struct {
        std::string name, bytes;
        Art_format format;
        int width, height;
        bool blinks;
    } cases[] = {
        {"blink.ans", "\x1b[5mon\r\noff\x1b[0m\r\nthree\r\nfour", Art_format::ansi, 80, 4, true},
        {"ice.ans", with_sauce("\x1b[5mbright\x1b[0m\r\n", ice), Art_format::ansi, 80, 1, false},
        {"plain.ans", std::string(30 * 2, '\n') + "end", Art_format::ansi, 80, 61, false},
        // An XBin without its non-blink flag blinks on attribute bit 7.
        {"wide.xb", xbin_file(100, 2, 'A', 0x9F), Art_format::xbin, 100, 2, true},
        {"empty.ans", "", Art_format::ansi, 80, 1, false},
    };
    for (const auto& t : cases) {
        Catalog c;
        catalog_add(c, t.name, std::vector<uint8_t>(t.bytes.begin(), t.bytes.end()));
        ASSERT_EQ(c.pieces.size(), 1u) << t.name;
        // Not const, since catalog_draw writes the width, height and blinking it finds back into
        // the piece. The format is checked before that call because catalog_add has already
        // settled it.
        Piece& p = c.pieces[0];
        EXPECT_EQ(p.format, t.format) << t.name;
        Drawing d;
        std::string why;
        ASSERT_TRUE(catalog_draw(p, d, why)) << t.name << ": " << why;
        EXPECT_EQ(p.width, t.width) << t.name;
        EXPECT_EQ(p.height, t.height) << t.name;
        EXPECT_EQ(p.blinks, t.blinks) << t.name;
        const Picture_size size = drawing_size(d);
        // Each text row is 16 lines high, so the 61 rows of plain.ans make 976.
        EXPECT_EQ(size.height, t.height * 16) << t.name;
    }
}
