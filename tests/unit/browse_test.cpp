// The browser's model (filter, selection, gallery paging, a piece's scroll,
// next and previous, the switches, Esc) on a small catalogue made here, and
// its listing and drawing of a folder and a ZIP.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <cmath>

#include "platform/audio/audio.h"
#include "platform/music/modfile.h"
#include "tests/unit/zip_fixtures.h"
#include "tools/gallery/draw.h"
#include "tools/vorteq/browse_model.h"
#include "tools/vorteq/browse_music.h"
#include "tools/vorteq/browse_pack.h"

namespace {

// Only the name is required, so a piece without credits is written as entry("X"). The fields not
// set here keep the defaults of Browse_entry, and a test that needs switches sets them on the
// returned entry.
Browse_entry entry(const std::string& name, const std::string& title = "", const std::string& author = "",
                   const std::string& group = "")
{
    Browse_entry e;
    e.name = name;
    e.title = title;
    e.author = author;
    e.group = group;
    return e;
}

// The tests rely on this order and these credits: index 1 is HARBOUR.ANS, 2 is night.ans, 3 is
// LOGO.XB. "Kestrel" is spelled in two cases to try case-blind matching, two pieces share the
// group Mistral, and the first and last have no credits. Moving or inserting an entry breaks the
// arrow and click tests that count from the top.
std::vector<Browse_entry> small_catalogue()
{
    return {entry("FILE_ID.DIZ"), entry("HARBOUR.ANS", "Harbour Lights", "Kestrel", "Mistral"),
            entry("night.ans", "Night Train", "Orla", "Mistral"),
            entry("LOGO.XB", "Café Logo", "kestrel", "Fjord"), entry("zz top.asc", "", "", "")};
}

// The shown list holds indices into s.entries, not names or copies, so each one is looked up. The
// result keeps the order on screen, which lets a test check filtering and order in one comparison.
std::vector<std::string> shown_names(const Browse_state& s)
{
    std::vector<std::string> out;
    for (int i : s.shown) out.push_back(s.entries[i].name);
    return out;
}

// The slash must come first because it gives the filter the focus. Without it the gallery takes
// letters as commands, so a text such as "q" would quit instead of being typed.
void type(Browse_state& s, const std::string& text)
{
    browse_key(s, Browse_key::slash);
    browse_text(s, text);
}

// Numbering starts at 10 so that names have two digits for any n up to 90, which makes text order
// and number order the same.
std::vector<Browse_entry> numbered(int n)
{
    std::vector<Browse_entry> out;
    for (int i = 0; i < n; ++i) out.push_back(entry("P" + std::to_string(10 + i) + ".ANS"));
    return out;
}

}  // namespace

TEST(BrowseFilter, NarrowsByNameAndCreditsCaseBlindEveryWord)
{
    const struct {
        const char* filter;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"FILE_ID.DIZ", "HARBOUR.ANS", "night.ans", "LOGO.XB", "zz top.asc"}},
        {"kestrel", {"HARBOUR.ANS", "LOGO.XB"}},    // author, either case
        {"MISTRAL", {"HARBOUR.ANS", "night.ans"}},  // group
        {"train", {"night.ans"}},                   // title
        {".ans", {"HARBOUR.ANS", "night.ans"}},     // name
        {"kestrel fjord", {"LOGO.XB"}},             // every word must be found
        {"  top  ", {"zz top.asc"}},                // blanks around words do not count
        {"Café", {"LOGO.XB"}},                      // UTF-8 as typed
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, so one filter's text, focus or selection cannot carry over
        // into the next.
        Browse_state s;
        browse_reset(s, small_catalogue());
        type(s, c.filter);
        EXPECT_EQ(shown_names(s), c.names) << "filter '" << c.filter << "'";
        // browse_selected_entry gives an index into s.entries, or -1 when nothing is shown. For
        // "kestrel" the shown list is {1, 3}, so the selected entry is 1. The test on c.names
        // comes first so that shown[0] is not read where an empty list is expected.
        EXPECT_EQ(browse_selected_entry(s), c.names.empty() ? -1 : s.shown[0]) << c.filter;
    }
}

TEST(BrowseFilter, KeepsTheSelectionWhileShownAndEscClearsIt)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    // No browse_layout has been called, and each press moves by a single entry: 0, then 1, then 2.
    browse_key(s, Browse_key::down);
    browse_key(s, Browse_key::down);  // night.ans
    ASSERT_EQ(s.entries[browse_selected_entry(s)].name, "night.ans");
    // The selection is checked by entry, since its place in the list shifts: night.ans is third of
    // five before the filter and second of two after it.
    type(s, "mistral");
    EXPECT_EQ(s.entries[browse_selected_entry(s)].name, "night.ans");
    // Letters go into the filter while it has the focus: no quitting, no toggles.
    EXPECT_EQ(browse_text(s, "q"), Browse_action::redraw);
    EXPECT_EQ(s.filter, "mistralq");
    EXPECT_TRUE(s.shown.empty());
    // Taking off the "q" restores "mistral", and the two matches come back without the filter
    // being typed again.
    EXPECT_EQ(browse_key(s, Browse_key::backspace), Browse_action::redraw);
    EXPECT_EQ(shown_names(s), (std::vector<std::string>{"HARBOUR.ANS", "night.ans"}));
    // The selection moved to the first shown when its piece left; it stays there.
    EXPECT_EQ(s.entries[browse_selected_entry(s)].name, "HARBOUR.ANS");
    // This one Esc clears the text, drops the focus and shows all five again, but leaves the
    // selection where it was. Quitting takes a further press.
    EXPECT_EQ(browse_key(s, Browse_key::escape), Browse_action::redraw);
    EXPECT_TRUE(s.filter.empty());
    EXPECT_FALSE(s.filter_focus);
    EXPECT_EQ(s.shown.size(), 5u);
    EXPECT_EQ(s.entries[browse_selected_entry(s)].name, "HARBOUR.ANS");
    // Esc with an empty filter quits from the gallery.
    EXPECT_EQ(browse_key(s, Browse_key::escape), Browse_action::quit);
}

TEST(BrowseFilter, BackspaceTakesAWholeCharacterAndEnterOpensTheMatch)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    // The last letter is two bytes in UTF-8. Backspace must take both: removing one byte would
    // leave half a character in the filter and the comparison with "caf" would fail.
    type(s, "caf\u00e9");
    browse_key(s, Browse_key::backspace);
    EXPECT_EQ(s.filter, "caf");
    EXPECT_EQ(shown_names(s), std::vector<std::string>{"LOGO.XB"});
    // These three take the f, the a and the c, so the next press finds an empty filter and has
    // nothing to redraw.
    browse_key(s, Browse_key::backspace);
    browse_key(s, Browse_key::backspace);
    browse_key(s, Browse_key::backspace);
    EXPECT_EQ(browse_key(s, Browse_key::backspace), Browse_action::none);  // nothing left to take
    type(s, "logo");
    // Enter opens the selected match directly from the filter and also drops the focus, so that
    // later keys go to the piece.
    EXPECT_EQ(browse_key(s, Browse_key::enter), Browse_action::drawing);
    EXPECT_FALSE(s.filter_focus);
    ASSERT_EQ(s.screen, Browse_screen::piece);
    EXPECT_EQ(s.entries[s.piece].name, "LOGO.XB");
    // Back in the gallery, Esc clears the filter before it quits.
    browse_key(s, Browse_key::escape);
    EXPECT_EQ(browse_key(s, Browse_key::escape), Browse_action::redraw);
    EXPECT_EQ(s.shown.size(), 5u);
    EXPECT_EQ(browse_key(s, Browse_key::escape), Browse_action::quit);
}

TEST(BrowseGallery, ArrowsPagesAndEndsOnAGrid)
{
    Browse_state s;
    browse_reset(s, numbered(11));  // 4 rows of 3, the last holding 2
    // Three columns with two rows in view. With four rows in all, the top row can be 0 to 2, and a
    // page is two rows, or six cards.
    browse_layout(s, 3, 2);
    // The steps are one continuous walk, each starting where the last ended, so their order
    // matters. Down from 7 (row 2) reaches 10 (row 3), and the top row moves to 2 to show it. Page
    // down from 0 lands on 6 in row 2, and the top row moves only to 1, no further than needed.
    const struct {
        Browse_key key;
        int selected;
        int top_row;
    } steps[] = {
        {Browse_key::right, 1, 0},   {Browse_key::down, 4, 0},      {Browse_key::down, 7, 1},
        {Browse_key::down, 10, 2},   {Browse_key::down, 10, 2},  // no row below: stays
        {Browse_key::right, 10, 2},  {Browse_key::left, 9, 2},      {Browse_key::up, 6, 2},
        {Browse_key::page_up, 0, 0}, {Browse_key::page_down, 6, 1}, {Browse_key::end, 10, 2},
        {Browse_key::home, 0, 0},    {Browse_key::up, 0, 0},        {Browse_key::left, 0, 0},
    };
    for (const auto& st : steps) {
        browse_key(s, st.key);
        EXPECT_EQ(s.selected, st.selected) << "key " << static_cast<int>(st.key);
        EXPECT_EQ(s.top_row, st.top_row) << "key " << static_cast<int>(st.key);
    }
    // The walk ended on the first card, so Home changes nothing and asks for no redraw.
    EXPECT_EQ(browse_key(s, Browse_key::home), Browse_action::none);
}

TEST(BrowseGallery, WheelScrollsTheGridAndTheSelectionStaysOnThePage)
{
    Browse_state s;
    browse_reset(s, numbered(11));
    browse_layout(s, 3, 2);
    browse_key(s, Browse_key::right);  // 1, row 0
    // One notch brings rows 1 and 2 into view. The selected card 1 is in row 0, now off the page,
    // so the selection moves down one row in its column: 1 + 3 = 4.
    EXPECT_EQ(browse_wheel(s, 1), Browse_action::redraw);
    EXPECT_EQ(s.top_row, 1);
    EXPECT_EQ(s.selected, 4);  // the same column, on the page
    // A turn of ten rows stops at top row 2. Card 4 is in row 1, above the page, so the selection
    // becomes 4 + 3 = 7.
    browse_wheel(s, 10);
    EXPECT_EQ(s.top_row, 2);  // the last page, not past it
    EXPECT_EQ(browse_wheel(s, 1), Browse_action::none);
    EXPECT_EQ(s.selected, 7);
    // Back at the top, rows 0 and 1 are in view. Card 7 in row 2 is now below the page, so the
    // selection comes up to 4.
    browse_wheel(s, -10);
    EXPECT_EQ(s.top_row, 0);
    EXPECT_EQ(s.selected, 4);  // row 1: the page's last row
    // A narrower layout keeps the selection shown.
    browse_layout(s, 1, 2);
    EXPECT_LE(s.top_row, s.selected);
    EXPECT_GT(s.top_row + 2, s.selected);
}

TEST(BrowseGallery, ClickSelectsDoubleClickOpens)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    EXPECT_EQ(browse_click(s, 3, false), Browse_action::redraw);
    EXPECT_EQ(s.selected, 3);
    EXPECT_EQ(s.screen, Browse_screen::gallery);
    EXPECT_EQ(browse_click(s, 9, false), Browse_action::none);  // no card there
    // Card 3 is the selected one here, so this shows that a double click opens the card under it
    // and not the earlier selection.
    EXPECT_EQ(browse_click(s, 2, true), Browse_action::drawing);
    EXPECT_EQ(s.screen, Browse_screen::piece);
    EXPECT_EQ(s.entries[s.piece].name, "night.ans");
}

TEST(BrowsePiece, ScrollStaysWithinTheWholeHeight)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    browse_key(s, Browse_key::enter);
    // The piece is 1000 high, the view 300 and a step 16, so the scroll can run from 0 to 1000 -
    // 300 = 700.
    browse_view(s, 1000, 300, 16);
    // These steps also run on from one another. A page is the view less one step, 300 - 16 = 284,
    // which keeps a strip of the old view in sight: 16 + 284 = 300 going down, 700 - 284 = 416
    // coming up. A key that cannot move the scroll returns none.
    const struct {
        Browse_key key;
        int scroll;
        Browse_action action;
    } steps[] = {
        {Browse_key::up, 0, Browse_action::none},
        {Browse_key::down, 16, Browse_action::redraw},
        {Browse_key::page_down, 300, Browse_action::redraw},
        {Browse_key::end, 700, Browse_action::redraw},
        {Browse_key::down, 700, Browse_action::none},
        {Browse_key::page_down, 700, Browse_action::none},
        {Browse_key::page_up, 416, Browse_action::redraw},
        {Browse_key::home, 0, Browse_action::redraw},
    };
    for (const auto& st : steps) {
        EXPECT_EQ(browse_key(s, st.key), st.action) << "key " << static_cast<int>(st.key);
        EXPECT_EQ(s.scroll, st.scroll) << "key " << static_cast<int>(st.key);
    }
    EXPECT_EQ(browse_wheel(s, 2), Browse_action::redraw);
    EXPECT_EQ(s.scroll, 96);  // three steps a notch
    // A window made taller brings the scroll back in bounds.
    browse_key(s, Browse_key::end);
    // The largest scroll is now 1000 - 900 = 100, so the 700 left by End has to come down at once,
    // without waiting for a key.
    browse_view(s, 1000, 900, 16);
    EXPECT_EQ(s.scroll, 100);
    // A piece shorter than the view does not scroll at all.
    browse_view(s, 200, 300, 16);
    EXPECT_EQ(s.scroll, 0);
    EXPECT_EQ(browse_key(s, Browse_key::end), Browse_action::none);
    EXPECT_EQ(browse_key(s, Browse_key::down), Browse_action::none);
}

TEST(BrowsePiece, NextAndPreviousStayInTheFilterAndTakeEachRecordsSwitches)
{
    auto entries = small_catalogue();
    // The switches are set before browse_reset, since opening a piece takes them from its entry.
    entries[1].ice = true;  // HARBOUR.ANS: iCE colours, 8-dot letters, legacy aspect
    entries[1].eight_dots = true;
    entries[1].legacy_aspect = true;
    Browse_state s;
    browse_reset(s, entries);
    type(s, "mistral");
    browse_key(s, Browse_key::enter);
    // The first Enter opens the piece from the filter; this second one reaches the open piece and
    // must leave it on HARBOUR.ANS.
    browse_key(s, Browse_key::enter);
    ASSERT_EQ(s.entries[s.piece].name, "HARBOUR.ANS");
    // The entry's eight_dots and the state's nine are opposites: a record asking for 8-dot letters
    // turns nine off.
    EXPECT_TRUE(s.ice);
    EXPECT_FALSE(s.nine);
    EXPECT_TRUE(s.legacy);
    // Scrolling to the end first gives the scroll a value other than 0, so the later check that a
    // new piece opens at its top means something.
    browse_view(s, 1000, 300, 16);
    browse_key(s, Browse_key::end);
    // FILE_ID.DIZ comes before this piece in the entries, but the filter hides it. Next and
    // previous walk the shown list, not the whole catalogue.
    EXPECT_EQ(browse_key(s, Browse_key::previous), Browse_action::none);  // the first shown
    EXPECT_EQ(browse_key(s, Browse_key::next), Browse_action::drawing);
    EXPECT_EQ(s.entries[s.piece].name, "night.ans");
    EXPECT_EQ(s.scroll, 0);  // a new piece opens at its top
    // The switches now come from night.ans, whose entry has none set. What the last piece used
    // must not carry over.
    EXPECT_FALSE(s.ice);
    EXPECT_TRUE(s.nine);
    EXPECT_FALSE(s.legacy);
    // In a piece the left and right arrows act as previous and next.
    EXPECT_EQ(browse_key(s, Browse_key::right), Browse_action::none);  // LOGO.XB is filtered out
    EXPECT_EQ(browse_key(s, Browse_key::left), Browse_action::drawing);
    EXPECT_EQ(s.entries[s.piece].name, "HARBOUR.ANS");
    // Back in the gallery the piece last open is the one selected.
    browse_key(s, Browse_key::escape);
    EXPECT_EQ(s.screen, Browse_screen::gallery);
    EXPECT_EQ(s.entries[browse_selected_entry(s)].name, "HARBOUR.ANS");
}

TEST(BrowsePiece, SwitchesCommentsBaudAndEsc)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    browse_key(s, Browse_key::enter);
    // The piece opens with iCE colours off, nine dots on and the modern aspect, so each letter
    // flips one switch away from its start. Each returns drawing, as opening a piece does, and not
    // just redraw.
    EXPECT_EQ(browse_text(s, "i"), Browse_action::drawing);
    EXPECT_TRUE(s.ice);
    EXPECT_EQ(browse_text(s, "9"), Browse_action::drawing);
    EXPECT_FALSE(s.nine);
    EXPECT_EQ(browse_text(s, "a"), Browse_action::drawing);
    EXPECT_TRUE(s.legacy);
    // The status must name all the switches at their new values. It says "instant" because no baud
    // rate has been chosen yet.
    const std::string status = browse_status(s);
    EXPECT_NE(status.find("iCE on"), std::string::npos) << status;
    EXPECT_NE(status.find("8-dot"), std::string::npos) << status;
    EXPECT_NE(status.find("legacy"), std::string::npos) << status;
    EXPECT_NE(status.find("instant"), std::string::npos) << status;
    // b: 2400, 9600, 14400, 28800, 57600, then the whole drawing at once.
    std::vector<int> rates;
    std::vector<Browse_action> actions;
    // Seven presses go once round the six settings and one further: the sixth gives 0, meaning no
    // playback, and the seventh is 2400 again. Choosing a rate starts playing, while returning to
    // 0 asks for the drawing. The status check after the loop relies on ending at 2400.
    for (int i = 0; i < 7; ++i) {
        actions.push_back(browse_text(s, "b"));
        rates.push_back(browse_baud_rate(s));
    }
    EXPECT_EQ(rates, (std::vector<int>{2400, 9600, 14400, 28800, 57600, 0, 2400}));
    EXPECT_EQ(actions[0], Browse_action::play);
    EXPECT_EQ(actions[5], Browse_action::drawing);
    EXPECT_NE(browse_status(s).find("2400 baud"), std::string::npos);
    // c shows the comments; Esc closes them before it leaves the piece.
    EXPECT_EQ(browse_text(s, "c"), Browse_action::redraw);
    EXPECT_TRUE(s.show_comments);
    browse_key(s, Browse_key::escape);
    EXPECT_FALSE(s.show_comments);
    EXPECT_EQ(s.screen, Browse_screen::piece);
    browse_key(s, Browse_key::escape);
    EXPECT_EQ(s.screen, Browse_screen::gallery);
    // The letters act as commands here because the gallery is showing and the filter does not have
    // the focus.
    EXPECT_EQ(browse_text(s, "r"), Browse_action::run_pack);
    EXPECT_EQ(browse_text(s, "q"), Browse_action::quit);
}

TEST(BrowseTitle, CreditsAsTheViewersTitleElseTheName)
{
    Browse_state s;
    browse_reset(s, small_catalogue());
    // This entry has no title, so its file name stands in. The piece opened below has full
    // credits, which take the name's place.
    EXPECT_EQ(browse_title(s), "VORTEQ \u2014 FILE_ID.DIZ");
    browse_key(s, Browse_key::down);
    browse_key(s, Browse_key::enter);
    EXPECT_EQ(browse_title(s), "VORTEQ \u2014 Harbour Lights by Kestrel / Mistral");
    type(s, "x");  // ignored in a piece: the title stays the piece's
    EXPECT_EQ(browse_title(s), "VORTEQ \u2014 Harbour Lights by Kestrel / Mistral");
}

// --- The listing and the drawing -----------------------------------------------------

namespace {

// Builds what is appended to a piece: an end-of-file byte, a comment block if there are comments,
// then the 128-byte record. data_size must be the length of the art alone, before any of this is
// added, since a reader uses it to tell art from record.
Bytes sauce_record(const std::string& title, const std::string& author, const std::string& group,
                   std::size_t data_size, uint8_t flags, const std::vector<std::string>& comments = {})
{
    // Fields have a fixed width, so resize pads short text with blanks and cuts long text. A field
    // of the wrong length would shift everything after it.
    auto field = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    Bytes out{0x1A};
    if (!comments.empty()) {
        const std::string head = "COMNT";
        out.insert(out.end(), head.begin(), head.end());
        for (const std::string& c : comments) {
            const std::string line = field(c, 64);
            out.insert(out.end(), line.begin(), line.end());
        }
    }
    std::string r = "SAUCE00" + field(title, 35) + field(author, 20) + field(group, 20) + "19961225";
    // The size goes in as four bytes, lowest first: 300 becomes 2C 01 00 00. The shift binds
    // tighter than the mask, so each turn picks out one byte.
    for (int i = 0; i < 4; ++i) r += static_cast<char>(data_size >> (8 * i) & 0xFF);
    r += '\x01';                              // character
    r += '\x01';                              // ANSI
    // The length is given because the text contains zero bytes; built from the bare literal, the
    // string would stop at the first one.
    r += std::string("\x50\x00\x19\x00", 4);  // 80 x 25
    r += std::string(4, '\0');
    // The count must agree with the comment lines written above, as it tells a reader how large a
    // block to look for before the record. It is a single byte, so at most 255.
    r += static_cast<char>(comments.size());
    r += static_cast<char>(flags);
    r += std::string(22, '\0');
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

// An ANSI piece of `rows` numbered rows; row 0 on a bright blue background
// (blinking without iCE colours).
Bytes tall_ansi(int rows)
{
    // The colours are reset before the line ends, so only the three cells of TOP are blue and the
    // rest of row 0 stays black. The drawing test checks both ends of that row.
    std::string s = "\x1b[0;5;44;37mTOP\x1b[0m\r\n";
    for (int r = 1; r < rows; ++r) s += "row " + std::to_string(r) + "\r\n";
    return as_bytes(s);
}

// Cells are stored row after row, so a cell is at row * width + column. Each glyph is narrowed to
// one byte, which suits the plain ASCII these tests draw.
std::string row_text(const Picture& p, int row, int chars)
{
    std::string out;
    for (int c = 0; c < chars; ++c)
        out += static_cast<char>(p.cells[static_cast<std::size_t>(row) * p.width + c].glyph);
    return out;
}

}  // namespace

TEST(BrowsePack, InfoFirstModulesApartRecordsRead)
{
    Catalog pack;
    const Bytes body = as_bytes("\x1b[1;36mharbour\x1b[0m\r\n");
    Bytes harbour = body;
    // The size given is that of the body alone. The three flags are iCE colours, 8-dot letters and
    // legacy aspect, one for each switch checked below. The byte 82 in the title is an accented e
    // in code page 437.
    const Bytes rec = sauce_record("Caf\x82 Lights", "Kestrel", "Mistral", body.size(), 0x01 | 0x02 | 0x08,
                                   {"first comment", "second"});
    harbour.insert(harbour.end(), rec.begin(), rec.end());
    // The members are added out of order so that the order found below can only come from
    // catalog_sort.
    catalog_add(pack, "zed.ans", as_bytes("z\r\n"));
    catalog_add(pack, "HARBOUR.ANS", harbour);
    catalog_add(pack, "TUNE.MOD", Bytes(1084, 0));
    catalog_add(pack, "GROUP.NFO", as_bytes("info\r\n"));
    catalog_add(pack, "SETUP.EXE", as_bytes("MZ"));
    catalog_add(pack, "file_id.diz", as_bytes("pack\r\n"));
    catalog_add(pack, "alpha.txt", as_bytes("a\r\n"));
    catalog_sort(pack);
    const std::vector<Browse_entry> entries = browse_entries(pack);
    std::vector<std::string> names;
    for (const Browse_entry& e : entries) names.push_back(e.name);
    // Information files come first, then the rest by name whatever the case: alpha.txt before
    // HARBOUR.ANS, which plain byte order would put first. The module and the program are not
    // listed as pieces.
    EXPECT_EQ(names,
              (std::vector<std::string>{"file_id.diz", "GROUP.NFO", "alpha.txt", "HARBOUR.ANS", "zed.ans"}));
    ASSERT_EQ(pack.modules.size(), 1u);
    EXPECT_EQ(pack.modules[0].name, "TUNE.MOD");
    EXPECT_TRUE(entries[0].info);
    EXPECT_TRUE(entries[1].info);
    EXPECT_FALSE(entries[2].info);
    const Browse_entry& e = entries[3];
    EXPECT_EQ(e.title, "Caf\u00e9 Lights");  // code page 437 as UTF-8
    EXPECT_EQ(e.author, "Kestrel");
    EXPECT_EQ(e.group, "Mistral");
    EXPECT_EQ(e.date, "1996-12-25");
    EXPECT_EQ(e.comments, (std::vector<std::string>{"first comment", "second"}));
    EXPECT_TRUE(e.ice);
    EXPECT_TRUE(e.eight_dots);
    EXPECT_TRUE(e.legacy_aspect);
    // Entries and pieces share their indices, so pieces[3] is HARBOUR.ANS as well. The size counts
    // only the art, without the end-of-file byte, the comments or the record.
    EXPECT_EQ(browse_data_size(pack.pieces[3]), body.size());
}

TEST(BrowsePack, FolderAndZipListTheSamePiecesLinksAndFoldersLeftOut)
{
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's folder, and the removal that
    // follows clears anything left by an earlier run with the same id.
    const fs::path dir = fs::temp_directory_path() / ("browse_test." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before anything opens it. The subfolder has to exist before a name inside it is used.
    auto put = [&](const std::string& name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    };
    put("B.ANS", as_bytes("b\r\n"));
    put("FILE_ID.DIZ", as_bytes("d\r\n"));
    put("a.asc", as_bytes("a\r\n"));
    put("sub/INNER.ANS", as_bytes("i\r\n"));
    // The link carries the name of a drawing, so its extension is no reason to leave it out; being
    // a link is.
    fs::create_symlink("/etc/passwd", dir / "LINK.ANS");
    Catalog folder;
    std::string why;
    ASSERT_TRUE(browse_open_pack(dir.string(), folder, why)) << why;
    std::vector<std::string> names;
    for (const Browse_entry& e : browse_entries(folder)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FILE_ID.DIZ", "a.asc", "B.ANS"}));
    EXPECT_FALSE(folder.notes.empty());
    EXPECT_EQ(folder.title, dir.filename().string());

    const Bytes zip = make_zip({packed_member("PACK/B.ANS", as_bytes("b\r\n"), 8),
                                packed_member("PACK/FILE_ID.DIZ", as_bytes("d\r\n"), 0),
                                packed_member("../a.asc", as_bytes("a\r\n"), 0),  // climbs out: left out
                                packed_member("a.asc", as_bytes("a\r\n"), 8)});
    // Written only after the folder was listed, so the archive plays no part in that listing.
    put("PACK.ZIP", zip);
    Catalog archive;
    ASSERT_TRUE(browse_open_pack((dir / "PACK.ZIP").string(), archive, why)) << why;
    std::vector<std::string> zipped;
    for (const Browse_entry& e : browse_entries(archive)) zipped.push_back(e.name);
    // Comparing with the folder's names checks the order too, and that the PACK/ prefix is
    // dropped.
    EXPECT_EQ(zipped, names);
    EXPECT_EQ(archive.title, "PACK");
    EXPECT_EQ(archive.pieces[2].bytes, as_bytes("b\r\n"));

    put("BROKEN.ZIP", as_bytes("not an archive"));
    EXPECT_FALSE(browse_open_pack((dir / "BROKEN.ZIP").string(), archive, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(browse_open_pack((dir / "missing").string(), archive, why));
    fs::remove_all(dir);
}

// The browser lists exactly what the catalogue lists: names differing only
// in case both kept, a member in a folder by its own name, a second of a
// name taken and a ZIP not named .ZIP as the catalogue takes them, and
// each entry made from its own piece's record.
TEST(BrowsePack, TheEntriesAreTheCataloguesPiecesInItsOrder)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("browse_same." + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Bytes body = as_bytes("lit\r\n");
    // Only this member carries a record, so a title appearing on another entry would mean that
    // records and pieces had been mixed up.
    Bytes lit = body;
    const Bytes rec = sauce_record("Lit", "Ash", "Ember", body.size(), 0x01);
    lit.insert(lit.end(), rec.begin(), rec.end());
    const Bytes zip =
        make_zip({packed_member("ART.ANS", as_bytes("upper\r\n"), 8),
                  packed_member("art.ans", as_bytes("lower\r\n"), 8), packed_member("DEEP/LIT.ANS", lit, 8),
                  packed_member("OTHER/ART.ANS", as_bytes("again\r\n"), 0),
                  packed_member("README.EXE", as_bytes("MZ"), 0)});
    const fs::path path = dir / "PACK.DAT";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), zip.size());

    // The same file is opened twice, once by each route, so the two results can be compared piece
    // by piece.
    Catalog browsed, catalogued;
    std::string why;
    ASSERT_TRUE(browse_open_pack(path.string(), browsed, why)) << why;
    ASSERT_TRUE(catalog_open(path.string(), catalogued, why)) << why;
    const std::vector<Browse_entry> entries = browse_entries(browsed);
    std::vector<std::string> names;
    for (const Browse_entry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ART.ANS", "art.ans", "LIT.ANS"}));
    // Stops the test on a mismatch, since the loop below reads both lists with the same index.
    ASSERT_EQ(browsed.pieces.size(), catalogued.pieces.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, catalogued.pieces[i].name);
        EXPECT_EQ(browsed.pieces[i].bytes, catalogued.pieces[i].bytes);
    }
    // The lower-case name must keep its own bytes: matching names without regard to case would
    // lose it or give it the contents of ART.ANS.
    EXPECT_EQ(browsed.pieces[1].bytes, as_bytes("lower\r\n"));
    EXPECT_EQ(entries[2].title, "Lit");
    EXPECT_EQ(entries[2].group, "Ember");
    EXPECT_TRUE(entries[2].ice);
    EXPECT_TRUE(entries[0].title.empty());
    ASSERT_EQ(browsed.notes.size(), 1u);  // the second ART.ANS, left out
    EXPECT_NE(browsed.notes[0].find("OTHER/ART.ANS"), std::string::npos) << browsed.notes[0];
    EXPECT_EQ(browsed.others, (std::vector<std::string>{"README.EXE"}));

    // A failure names what could not be opened.
    EXPECT_FALSE(browse_open_pack((dir / "missing").string(), browsed, why));
    EXPECT_NE(why.find("missing"), std::string::npos) << why;
    fs::remove_all(dir);
}

TEST(BrowseDraw, TheWholeHeightKeptAndTheSwitchesChangeThePicture)
{
    Piece piece;
    piece.name = "TALL.ANS";
    piece.bytes = tall_ansi(120);
    Picture p;
    std::string why;
    // The limit npos takes in the whole piece, where a smaller number would cut it short.
    ASSERT_TRUE(browse_cells(piece, std::string::npos, p, why)) << why;
    ASSERT_EQ(p.width, 80);
    EXPECT_EQ(p.height, 120);  // every row, not the last screen
    EXPECT_EQ(row_text(p, 0, 3), "TOP");
    EXPECT_EQ(row_text(p, 119, 7), "row 119");

    // The three values are iCE colours, nine dots and legacy aspect. Eighty columns give 80 * 9 =
    // 720 or 80 * 8 = 640 dots, and 120 rows of 16 lines give 1920, which the legacy aspect
    // stretches by 135/100 to 2592.
    const Browse_look plain{false, true, false};
    EXPECT_EQ(browse_picture_width(p, plain), 720);
    EXPECT_EQ(browse_picture_height(p, plain), 120 * 16);
    EXPECT_EQ(browse_picture_width(p, Browse_look{false, false, false}), 640);
    EXPECT_EQ(browse_picture_height(p, Browse_look{false, true, true}), 120 * 16 * 135 / 100);
    // Row 0's background: blue without iCE colours, bright blue with them.
    uint32_t line[720];
    browse_draw_lines(p, plain, 0, 1, line);
    EXPECT_EQ(line[1], p.palette[1]);
    EXPECT_EQ(line[719], 0u);  // the colours were reset after TOP
    // The blink attribute of row 0 now selects the bright half of the palette: colour 1 becomes 1
    // + 8 = 9.
    browse_draw_lines(p, Browse_look{true, true, false}, 0, 1, line);
    EXPECT_EQ(line[1], p.palette[9]);
    // Past the end: black.
    browse_draw_lines(p, plain, 120 * 16, 1, line);
    EXPECT_EQ(line[0], 0u);

    // The thumbnail: the top screen of it, 180 wide.
    int height = 0;
    std::vector<uint32_t> thumb;
    // The top 25 rows are 720 by 400 dots. At a width of 180 that is a quarter of the size, hence
    // a height of 100, however tall the piece is.
    browse_thumbnail(p, plain, 180, height, thumb);
    EXPECT_EQ(height, 100);
    ASSERT_EQ(thumb.size(), 180u * 100u);
    EXPECT_NE(thumb[0], 0u);    // row 0's blue, averaged
    EXPECT_EQ(thumb[179], 0u);  // black where nothing was drawn
}

TEST(BrowseDraw, PlayingAPrefixShowsOnlyWhatHasArrived)
{
    Piece piece;
    piece.name = "SLOW.ANS";
    piece.bytes = as_bytes("first line\r\nsecond line\r\n");
    Picture p;
    std::string why;
    // Five bytes cover just the word "first", so the cells after it are still blank. The height is
    // a full screen from the start, whatever has arrived.
    ASSERT_TRUE(browse_screen_cells(piece, 5, p, why)) << why;
    EXPECT_EQ(p.height, 25);  // a screen
    EXPECT_EQ(row_text(p, 0, 10), "first     ");
    ASSERT_TRUE(browse_screen_cells(piece, piece.bytes.size(), p, why));
    EXPECT_EQ(row_text(p, 1, 11), "second line");
    // Nothing yet is a blank screen, not a failure.
    ASSERT_TRUE(browse_screen_cells(piece, 0, p, why)) << why;
    EXPECT_EQ(row_text(p, 0, 5), "     ");
}

// --- The module behind it ------------------------------------------------------------

namespace {

// One looped sine cycle on channel 1, C-2 from row 0, speed 6.
Mod_song tone_song()
{
    Mod_sample sine;
    sine.name = "sine";
    // Thirty-two values make exactly one cycle, so the loop joins without a jump. The peak of 100
    // stays within the range of int8_t.
    for (int i = 0; i < 32; ++i) sine.data.push_back(static_cast<int8_t>(100 * std::sin(i * 2 * M_PI / 32)));
    sine.loop_start = 0;
    sine.loop_length = 32;
    Mod_song song;
    song.title = "tone";
    song.samples = {sine};
    song.patterns.resize(1);
    // Samples are numbered from 1 in a note, so 1 means samples[0]. This is the only note in the
    // song; the looped sample has to carry the sound through the other rows.
    song.patterns[0][0][0] = Mod_note{1, mod_period(mod_note("C-2")), 0, 0};
    song.orders = {0};
    return song;
}

// The values are widened to int before taking the size because -32768 becomes 32768, which int16_t
// cannot hold. An empty buffer gives 0.
int peak(const std::vector<int16_t>& samples)
{
    int most = 0;
    for (int16_t v : samples) most = std::max(most, std::abs(static_cast<int>(v)));
    return most;
}

}  // namespace

TEST(BrowseMusic, TheModuleSoundsUntilStoppedAndJunkIsRefused)
{
    catalog_draw_start();
    std::string why;
    EXPECT_FALSE(browse_music_load("JUNK.MOD", as_bytes("not a module at all"), why));
    EXPECT_NE(why.find("JUNK.MOD"), std::string::npos) << why;
    // A quarter of a second for each pull; the times given below count on it.
    std::vector<int16_t> out(audio_rate / 4);
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(peak(out), 0);  // nothing plays yet

    ASSERT_TRUE(browse_music_load("TONE.MOD", mod_bytes(tone_song()), why)) << why;
    // Both pulls write to the same buffer, so the peak is measured on the second quarter second
    // only and the very start of the tone is not judged.
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    EXPECT_GT(peak(out), 1000);  // a quarter second in, the tone sounds
    // It repeats: a pattern of 64 rows at speed 6 is 7.7 s; 10 s in it still sounds.
    for (int i = 0; i < 40; ++i) browse_music_pull(out.data(), static_cast<int>(out.size()));
    EXPECT_GT(peak(out), 1000);
    browse_music_stop();
    // The first pull after a stop may still carry sound while it fades; only the second has to be
    // exactly silent.
    browse_music_pull(out.data(), static_cast<int>(out.size()));  // the fade
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(peak(out), 0);
    // And starts again.
    ASSERT_TRUE(browse_music_load("TONE.MOD", mod_bytes(tone_song()), why)) << why;
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    browse_music_pull(out.data(), static_cast<int>(out.size()));
    EXPECT_GT(peak(out), 1000);
    // The calls share one player and take no handle, so the test stops it rather than leave the
    // tone running for whatever comes next.
    browse_music_stop();
}
