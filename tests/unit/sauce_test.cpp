// The SAUCE reader on a table of records, and the machine's credits: set,
// released only by their own open, read whole, put as one line.
#include "platform/machine/sauce.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/unit/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites in place and never grows `b`, so the caller must keep `at + text.size()` within it.
// The length comes from the string, not from a terminator, so embedded NULs are copied too; the
// NUL case below relies on that.
void put(Bytes& b, std::size_t at, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// A record with these fields, blank-padded as the format has it.
Bytes record(const std::string& title, const std::string& author, const std::string& group,
             uint8_t data_type = 1, uint8_t file_type = 1, uint16_t width = 80, uint8_t flags = 0,
             uint8_t comments = 0)
{
    // Filling with blanks first means each text field needs only its own characters written. The
    // fields touch: the title runs from 7 to 42, the author to 62, the group to 82, the date to
    // 90. A title over 35 characters would spill into the author's field and be partly overwritten
    // by the next put.
    Bytes r(sauce_record_size, ' ');
    put(r, 0, "SAUCE00");
    put(r, 7, title);
    put(r, 42, author);
    put(r, 62, group);
    put(r, 82, "19960704");
    r[90] = 0x34, r[91] = 0x12, r[92] = 0, r[93] = 0;  // file size 0x1234
    r[94] = data_type;
    r[95] = file_type;
    // Low byte first, as with the file size: 640 is 0x0280 and is stored as 0x80, 0x02.
    r[96] = static_cast<uint8_t>(width), r[97] = static_cast<uint8_t>(width >> 8);
    // The second type-dependent number, read back as tinfo[1] in the width test.
    r[98] = 25, r[99] = 0;
    // Numeric bytes need explicit zeros, since the blank fill would leave 0x20 in each and read as
    // a number.
    for (int i = 100; i < 104; ++i) r[i] = 0;
    r[104] = comments;
    r[105] = flags;
    for (int i = 106; i < 128; ++i) r[i] = 0;
    return r;
}

// A little art, its end-of-file mark, then `tail`.
Bytes art_then(const Bytes& tail)
{
    // Five bytes, the last being the 1Ah mark, so the tail starts at offset 5.
    const std::string art = "Hi\r\n\x1a";
    Bytes b(art.size() + tail.size());
    std::memcpy(b.data(), art.data(), art.size());
    std::memcpy(b.data() + art.size(), tail.data(), tail.size());
    return b;
}

TEST(SauceRecord, FieldsOfATableOfFiles)
{
    Bytes padded_nul = record("", "", "");
    // The explicit length keeps the NULs: 14 letters, 3 NULs, 7 letters of garbage and the
    // literal's own terminator make 25. They end at offset 32, short of the author's field at 42.
    // The reader must stop at the first NUL and not pick up what follows it.
    put(padded_nul, 7, std::string("Harbour Lights\0\0\0garbage", 25));
    // ESC, BEL, 01h and 7Fh must go while the printable rest of each sequence stays. 9Bh is kept,
    // because in code page 437 it is a printable character.
    Bytes controls = record("Evil\x1b]2;pwned\x07 Title", "Ar\x1b[2Jtist", "Gr\x01oup\x7f\x9b");
    Bytes wrong_version = record("Title", "A", "G");
    // Turns the "00" after "SAUCE" into "01", leaving the rest of the record valid, so only the
    // version can cause the refusal.
    put(wrong_version, 5, "01");
    // A five-byte tag and two lines of 64 bytes, 133 in all, agreeing with the count of 2 given to
    // the record that follows.
    Bytes comments(5 + 64 * 2, ' ');
    put(comments, 0, "COMNT");
    put(comments, 5, "first comment line");
    Bytes with_comments = comments;
    const Bytes commented = record("Commented", "Someone", "Crew", 1, 1, 80, 0, 2);
    with_comments.insert(with_comments.end(), commented.begin(), commented.end());
    const Bytes whole = record("T", "A", "G");
    // Drops the leading 'S', leaving 127 bytes: one too few for a record.
    const Bytes short_by_one(whole.begin() + 1, whole.end());

    struct Case {
        const char* what;
        Bytes bytes;
        bool found;
        const char* title;
        const char* author;
        const char* group;
    };
    // clang-format off
    const Case cases[] = {
        {"no record",             Bytes(300, 'x'),                                     false, "", "", ""},
        {"shorter than a record", Bytes{'S', 'A', 'U', 'C', 'E', '0', '0'},            false, "", "", ""},
        {"127 bytes",             short_by_one, false, "", "", ""},
        {"wrong version",         art_then(wrong_version),                             false, "", "", ""},
        {"record alone",          record("Harbour Lights", "Artist", "Group"),         true,  "Harbour Lights", "Artist", "Group"},
        {"after the art",         art_then(record("  Padded  ", " A ", "G  ")),        true,  "Padded", "A", "G"},
        {"cut at a NUL",          art_then(padded_nul),                                true,  "Harbour Lights", "", ""},
        {"control bytes dropped", art_then(controls),                                  true,  "Evil]2;pwned Title", "Ar[2Jtist", "Group\x9b"},
        {"after comments",        art_then(with_comments),                             true,  "Commented", "Someone", "Crew"},
        {"fields full",           record(std::string(35, 'T'), std::string(20, 'a'), std::string(20, 'g')), true,
                                  "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "aaaaaaaaaaaaaaaaaaaa", "gggggggggggggggggggg"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Sauce> s = sauce_parse(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(s.has_value(), c.found);
        // The assertion has already matched the answer to the table, so an empty one here is
        // expected and has no fields to compare.
        if (!s) continue;
        EXPECT_EQ(s->title, c.title);
        EXPECT_EQ(s->author, c.author);
        EXPECT_EQ(s->group, c.group);
        EXPECT_EQ(s->date, "19960704");
        EXPECT_EQ(s->file_size, 0x1234u);
    }
    const std::optional<Sauce> s = sauce_parse(with_comments.data(), with_comments.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->comments, 2);
}

TEST(SauceRecord, WidthAndIceColoursOfTextStreamsOnly)
{
    // `columns` of 0 means the record gives no usable width, even where its width field holds 80.
    // In `flags` only the lowest bit counts for iCE: 0x03 sets it, 0x02 does not.
    struct Case {
        uint8_t data_type, file_type;
        uint16_t width;
        uint8_t flags;
        int columns;
        bool ice;
        bool art;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, 80,  0x00, 80,  false, true},   // ANSi
        {1, 1, 40,  0x01, 40,  true,  true},   // ANSi, 40 columns, iCE
        {1, 0, 132, 0x03, 132, true,  true},   // ASCII, iCE among other flags
        {1, 2, 80,  0x02, 80,  false, true},   // ANSiMation, letter spacing only
        {1, 3, 80,  0x01, 0,   false, true},   // RIP: no width, no iCE
        {5, 40, 0,  0x01, 0,   true,  true},   // binary text: iCE, its width is elsewhere
        {6, 0, 80,  0x01, 0,   false, true},   // XBin
        {0, 0, 80,  0x01, 0,   false, true},   // no type
        {2, 0, 640, 0x01, 0,   false, false},  // bitmap
        {4, 0, 0,   0x00, 0,   false, false},  // audio
        {7, 0, 0,   0x00, 0,   false, false},  // archive
        {8, 0, 0,   0x00, 0,   false, false},  // executable
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.data_type) << "/" << int(c.file_type));
        const Bytes r = record("T", "A", "G", c.data_type, c.file_type, c.width, c.flags);
        const std::optional<Sauce> s = sauce_parse(r.data(), r.size());
        ASSERT_TRUE(s);
        EXPECT_EQ(sauce_columns(*s), c.columns);
        EXPECT_EQ(sauce_ice_colours(*s), c.ice);
        EXPECT_EQ(sauce_is_text_art(*s), c.art);
        EXPECT_EQ(s->tinfo[1], 25);
    }
}

TEST(SauceRecord, ReadFromAnOpenFileWithoutMovingIt)
{
    Scratch_folder folder;
    make_file("ART.ANS", art_then(record("Harbour Lights", "Artist", "Group")));
    // Longer than a record, so it is turned down for its content and not its size.
    make_file("PLAIN.ANS", std::string(500, 'x'));
    const int fd = open("ART.ANS", O_RDONLY);
    ASSERT_GE(fd, 0);
    // An offset that is neither the start nor the end, so a reader that moved the descriptor and
    // left it there would show up in the check below.
    ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
    const std::optional<Sauce> s = sauce_of_file(fd);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Harbour Lights");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
    close(fd);
    const int plain = open("PLAIN.ANS", O_RDONLY);
    EXPECT_FALSE(sauce_of_file(plain));
    close(plain);
    // A directory can be opened read-only but not read as a file, so the reader must answer with
    // no record.
    const int dir = open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(sauce_of_file(dir));
    close(dir);
}

struct Credits_on_machine : Private_machine {};

Sauce credited(const std::string& title, const std::string& author, const std::string& group)
{
    Sauce s;
    s.title = title;
    s.author = author;
    s.group = group;
    return s;
}

// Takes the credits the whole way from the shared block to the displayed line. The read must
// succeed, so call this only when no write is under way; the half-written case calls credits_read
// itself.
std::string line_now()
{
    Credits c{};
    uint32_t serial = 0;
    EXPECT_TRUE(credits_read(*machine(), c, serial));
    return credits_line(c);
}

TEST_F(Credits_on_machine, LineLeavesOutWhatIsEmpty)
{
    // "by" comes with an author, and the slash only when something stands before the group, so a
    // group alone has neither. In the last row the author is a single control byte, which leaves
    // nothing, so its "by" goes too.
    struct Case {
        const char *title, *author, *group, *line;
    };
    // clang-format off
    const Case cases[] = {
        {"Harbour Lights", "Artist", "Group", "Harbour Lights by Artist / Group"},
        {"Harbour Lights", "Artist", "",      "Harbour Lights by Artist"},
        {"Harbour Lights", "",       "Group", "Harbour Lights / Group"},
        {"Harbour Lights", "",       "",      "Harbour Lights"},
        {"",               "Artist", "Group", "by Artist / Group"},
        {"",               "Artist", "",      "by Artist"},
        {"",               "",       "Group", "Group"},
        {"",               "",       "",      ""},
        {"\x80t\xe9 \xb0\xb1\xb2", "\x01", "", "ÇtΘ ░▒▓"},  // code page 437 as UTF-8
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each row replaces the one before under the same open number, with no release between
        // them.
        credits_set(*machine(), credited(c.title, c.author, c.group), 1);
        EXPECT_EQ(line_now(), c.line);
    }
}

TEST_F(Credits_on_machine, ReleasedOnlyByTheOpenThatSetThem)
{
    Machine& m = *machine();
    EXPECT_EQ(line_now(), "");
    credits_set(m, credited("First", "", ""), 11);
    credits_set(m, credited("Second", "", ""), 12);
    credits_release(m, 11);  // the first file closed: the second is still viewed
    EXPECT_EQ(line_now(), "Second");
    // Zero is the owner value when nobody holds the credits, so releasing it must not drop those
    // of open 12.
    credits_release(m, 0);
    EXPECT_EQ(line_now(), "Second");
    credits_release(m, 12);
    EXPECT_EQ(line_now(), "");
    credits_set(m, credited("Third", "", ""), 13);
    // Clearing takes no open number: it empties the credits although 13 never released them, and
    // resets the owner to 0.
    credits_clear(m);
    EXPECT_EQ(line_now(), "");
    EXPECT_EQ(m.credits.owner.load(), 0u);
}

TEST_F(Credits_on_machine, ChangesSeenOnceAndNeverHalfWritten)
{
    Machine& m = *machine();
    // Starting from the current serial makes the first look find nothing new; `line` must then
    // keep its old text.
    uint32_t seen = m.credits.serial.load();
    std::string line = "unchanged";
    EXPECT_FALSE(credits_changed(m, seen, line));
    EXPECT_EQ(line, "unchanged");
    credits_set(m, credited("Harbour Lights", "Artist", "Group"), 1);
    EXPECT_TRUE(credits_changed(m, seen, line));
    EXPECT_EQ(line, "Harbour Lights by Artist / Group");
    // The successful look above moved `seen` forward, so the same change is not reported twice.
    EXPECT_FALSE(credits_changed(m, seen, line));
    // A write under way (odd serial, as a program killed in the middle leaves it) is not read...
    m.credits.serial.store(m.credits.serial.load() + 1);
    Credits c{};
    uint32_t serial = 0;
    EXPECT_FALSE(credits_read(m, c, serial));
    EXPECT_FALSE(credits_changed(m, seen, line));
    // ...and the next write ends it.
    credits_set(m, credited("After", "", ""), 2);
    // The refused looks left `seen` alone, so the finished write still counts as a change.
    EXPECT_TRUE(credits_changed(m, seen, line));
    EXPECT_EQ(line, "After");
    EXPECT_EQ(seen % 2, 0u);
}

TEST_F(Credits_on_machine, ControlBytesInTheBlockNeverReachTheLine)
{
    // Whoever wrote the block, the line holds no control character.
    Machine& m = *machine();
    // Written straight into the block, bypassing credits_set, so the control bytes have to be
    // dropped on the way out. The serial is not touched, so line_now can still read.
    std::strcpy(m.credits.text.title, "A\x1b]0;x\x07Z");
    std::strcpy(m.credits.text.author, "\x9b\x1b");
    std::strcpy(m.credits.text.group, "");
    EXPECT_EQ(line_now(), "A]0;xZ by \xc2\xa2");  // 9Bh is the cent sign in code page 437
}

}  // namespace
