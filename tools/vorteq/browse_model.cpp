// The browser's state: pure functions over Browse_state.
#include "tools/vorteq/browse_model.h"

#include <algorithm>
#include <cctype>
#include <sstream>

// Turns keys, text, clicks and wheel notches into changes of a Browse_state, and answers with a
// Browse_action that tells the caller what is left to do. The list has two numberings: selected is
// a position in shown, while the values in shown, and piece, are indices into entries. refilter
// rebuilds shown whenever the filter changes, and keep_selection_shown then brings the selection
// and the page back into bounds. The front end gives the measures through browse_layout for the
// gallery and browse_view for an open piece, and moving and scrolling are held to them.
static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// An empty word would be found in any text but an empty one; browse_matches never passes one, as
// >> yields no empty words.
static bool contains_blind(const std::string& text, const std::string& word)
{
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// Each word must be in at least one field, but not all in the same: "dusk acid" finds a piece
// titled Dusk by a group Acid. A filter that is empty or only blanks lets everything through.
bool browse_matches(const Browse_entry& e, const std::string& filter)
{
    std::istringstream words(filter);
    std::string word;
    while (words >> word)
        if (!contains_blind(e.name, word) && !contains_blind(e.title, word) &&
            !contains_blind(e.author, word) && !contains_blind(e.group, word))
            return false;
    return true;
}

static int shown_count(const Browse_state& s) { return static_cast<int>(s.shown.size()); }

// Gives an index into entries, not a position in shown; -1 when the filter shows nothing.
int browse_selected_entry(const Browse_state& s)
{
    if (s.selected < 0 || s.selected >= shown_count(s)) return -1;
    return s.shown[s.selected];
}

// Rounded up, so a short last row counts: 10 pieces in 4 columns make (10 + 3) / 4 = 3 rows.
static int grid_rows(const Browse_state& s) { return (shown_count(s) + s.columns - 1) / s.columns; }

// The selection in the list's bounds, and its row between top_row and the
// page's last row.
static void keep_selection_shown(Browse_state& s)
{
    // With nothing shown the upper bound would be -1, below the lower one, which std::clamp does
    // not allow; the inner max makes it 0.
    s.selected = std::clamp(s.selected, 0, std::max(0, shown_count(s) - 1));
    const int row = s.selected / s.columns;
    if (row < s.top_row) s.top_row = row;
    // Moves the page only as far as needed: with 3 rows to a page and top_row 0, a selection in
    // row 5 gives top_row 3, so rows 3 to 5 show.
    if (row >= s.top_row + s.page_rows) s.top_row = row - s.page_rows + 1;
    // Leaves no empty rows under the last one while there are rows above to fill the page.
    s.top_row = std::clamp(s.top_row, 0, std::max(0, grid_rows(s) - s.page_rows));
}

static void refilter(Browse_state& s)
{
    // Read before shown is cleared, because selected means nothing without the old list.
    const int was = browse_selected_entry(s);
    s.shown.clear();
    for (int i = 0; i < static_cast<int>(s.entries.size()); ++i)
        if (browse_matches(s.entries[i], s.filter)) s.shown.push_back(i);
    // The selected piece stays selected while the filter lets it through.
    auto at = std::find(s.shown.begin(), s.shown.end(), was);
    s.selected = at == s.shown.end() ? 0 : static_cast<int>(at - s.shown.begin());
    s.top_row = 0;
    keep_selection_shown(s);
}

// Replaces the whole state, so layout, filter and settings made earlier are gone and must be given
// again.
void browse_reset(Browse_state& s, std::vector<Browse_entry> entries)
{
    s = Browse_state{};
    s.entries = std::move(entries);
    refilter(s);
}

// At least one of each: columns is a divisor in the row sums.
void browse_layout(Browse_state& s, int columns, int page_rows)
{
    s.columns = std::max(1, columns);
    s.page_rows = std::max(1, page_rows);
    keep_selection_shown(s);
}

// 0 when the piece fits the view, so it cannot scroll at all.
static int scroll_max(const Browse_state& s) { return std::max(0, s.piece_height - s.view_height); }

// To be called once the opened piece's height is known, and again when the view changes; a scroll
// past the new end is pulled back.
void browse_view(Browse_state& s, int piece_height, int view_height, int step)
{
    s.piece_height = std::max(0, piece_height);
    s.view_height = std::max(1, view_height);
    s.step = std::max(1, step);
    s.scroll = std::clamp(s.scroll, 0, scroll_max(s));
}

// shown_index must be a valid position in shown; the callers check it. The settings come from the
// entry afresh, so what was toggled on one piece does not carry over to the next.
static void open_entry(Browse_state& s, int shown_index)
{
    s.selected = shown_index;
    keep_selection_shown(s);
    s.screen = Browse_screen::piece;
    s.piece = s.shown[s.selected];
    const Browse_entry& e = s.entries[s.piece];
    s.ice = e.ice;
    s.nine = !e.eight_dots;
    s.legacy = e.legacy_aspect;
    s.scroll = 0;
    // The height is unknown until browse_view gives it; at 0, scroll_max is 0 and keys cannot
    // scroll by the last piece's height.
    s.piece_height = 0;
    s.show_comments = false;
    s.baud = browse_baud_count - 1;
}

static Browse_action scroll_by(Browse_state& s, int lines)
{
    const int was = s.scroll;
    s.scroll = std::clamp(s.scroll + lines, 0, scroll_max(s));
    return s.scroll == was ? Browse_action::none : Browse_action::redraw;
}

// Takes an index past either end, as keep_selection_shown pulls it in. The page is compared as
// well as the selection, since either may move alone.
static Browse_action select(Browse_state& s, int index)
{
    if (s.shown.empty()) return Browse_action::none;
    const int was = s.selected;
    const int top = s.top_row;
    s.selected = index;
    keep_selection_shown(s);
    return s.selected == was && s.top_row == top ? Browse_action::none : Browse_action::redraw;
}

// Next or previous within what the filter shows; none past either end.
static Browse_action neighbour(Browse_state& s, int delta)
{
    const int to = s.selected + delta;
    if (to < 0 || to >= shown_count(s)) return Browse_action::none;
    open_entry(s, to);
    return Browse_action::drawing;
}

static Browse_action piece_key(Browse_state& s, Browse_key key)
{
    // A page keeps one step of the old view in sight: a view of 400 with a step of 16 moves 384.
    // In a very low view it still moves a whole step.
    const int page = std::max(s.step, s.view_height - s.step);
    switch (key) {
    case Browse_key::up: return scroll_by(s, -s.step);
    case Browse_key::down: return scroll_by(s, s.step);
    case Browse_key::page_up: return scroll_by(s, -page);
    case Browse_key::page_down: return scroll_by(s, page);
    case Browse_key::home: return scroll_by(s, -s.scroll);
    case Browse_key::end: return scroll_by(s, scroll_max(s) - s.scroll);
    case Browse_key::right:
    case Browse_key::next: return neighbour(s, 1);
    case Browse_key::left:
    case Browse_key::previous: return neighbour(s, -1);
    case Browse_key::escape:
        // The first Escape closes only the comments; the next one leaves the piece.
        if (s.show_comments) {
            s.show_comments = false;
            return Browse_action::redraw;
        }
        s.screen = Browse_screen::gallery;
        // With -1 here open_piece finds no piece, so a playback left running stops at its next
        // tick.
        s.piece = -1;
        return Browse_action::redraw;
    // These three make up session_look, so the piece itself must be drawn anew, not just shown
    // again.
    case Browse_key::ice: s.ice = !s.ice; return Browse_action::drawing;
    case Browse_key::nine: s.nine = !s.nine; return Browse_action::drawing;
    case Browse_key::aspect: s.legacy = !s.legacy; return Browse_action::drawing;
    case Browse_key::comments: s.show_comments = !s.show_comments; return Browse_action::redraw;
    case Browse_key::baud:
        // Goes round the table, from the last entry to the first.
        s.baud = (s.baud + 1) % browse_baud_count;
        return browse_baud_rate(s) ? Browse_action::play : Browse_action::drawing;
    default: return Browse_action::none;
    }
}

// While the filter has the focus, keys not named in the first switch do nothing; letters come in
// through browse_text.
static Browse_action gallery_key(Browse_state& s, Browse_key key)
{
    if (s.filter_focus) {
        switch (key) {
        case Browse_key::escape:
            s.filter.clear();
            s.filter_focus = false;
            refilter(s);
            return Browse_action::redraw;
        case Browse_key::backspace:
            if (s.filter.empty()) return Browse_action::none;
            // A whole UTF-8 character.
            while (!s.filter.empty() && (static_cast<unsigned char>(s.filter.back()) & 0xC0) == 0x80)
                s.filter.pop_back();
            // What is left at the end is the first byte of the character, or plain ASCII: for C3
            // A9 the loop took A9 and this takes C3.
            if (!s.filter.empty()) s.filter.pop_back();
            refilter(s);
            return Browse_action::redraw;
        case Browse_key::enter:
        case Browse_key::up:
        case Browse_key::down:
        case Browse_key::page_up:
        // These leave the filter and go on to the switch below, so one press both ends the typing
        // and moves or opens.
        case Browse_key::page_down: s.filter_focus = false; break;
        default: return Browse_action::none;
        }
    }
    const int page = s.columns * s.page_rows;
    switch (key) {
    // In the top row the column number is the larger and the selection stays: with 4 columns, 6
    // goes to max(2, 2) = 2 and 2 stays at max(2, -2) = 2.
    case Browse_key::up: return select(s, std::max(s.selected % s.columns, s.selected - s.columns));
    case Browse_key::down:
        // Stays put where a short last row has nothing below: of 10 pieces in 4 columns, 5 goes to
        // 9, but 7 would go to 11 and stays.
        return select(s, s.selected + s.columns < shown_count(s) ? s.selected + s.columns : s.selected);
    case Browse_key::left: return select(s, std::max(0, s.selected - 1));
    case Browse_key::right: return select(s, s.selected + 1);
    case Browse_key::page_up: return select(s, std::max(0, s.selected - page));
    // With nothing shown this comes to -1, which select turns away before using it.
    case Browse_key::page_down: return select(s, std::min(shown_count(s) - 1, s.selected + page));
    case Browse_key::home: return select(s, 0);
    case Browse_key::end: return select(s, shown_count(s) - 1);
    case Browse_key::enter:
        // Enter may just have taken the focus from the filter, which has to be seen even with
        // nothing to open.
        if (s.shown.empty()) return Browse_action::redraw;
        open_entry(s, s.selected);
        return Browse_action::drawing;
    case Browse_key::slash: s.filter_focus = true; return Browse_action::redraw;
    // Outside the field too, Escape first clears a filter and quits only when there is none.
    case Browse_key::escape:
        if (!s.filter.empty()) {
            s.filter.clear();
            refilter(s);
            return Browse_action::redraw;
        }
        return Browse_action::quit;
    default: return Browse_action::none;
    }
}

Browse_action browse_key(Browse_state& s, Browse_key key)
{
    // While the filter is being typed, quit, run and music are passed to gallery_key, which leaves
    // them without effect.
    if (key == Browse_key::quit && !(s.screen == Browse_screen::gallery && s.filter_focus))
        return Browse_action::quit;
    if (key == Browse_key::run && !(s.screen == Browse_screen::gallery && s.filter_focus))
        return Browse_action::run_pack;
    if (key == Browse_key::music && !(s.screen == Browse_screen::gallery && s.filter_focus)) {
        // Only the wish is changed here; session_music acts on it and turns it off again when
        // nothing can play.
        s.music_on = !s.music_on;
        return Browse_action::music;
    }
    return s.screen == Browse_screen::piece ? piece_key(s, key) : gallery_key(s, key);
}

// The letter keys as keys, outside the filter.
static bool letter_key(char c, Browse_key& key)
{
    switch (c) {
    case '/': key = Browse_key::slash; return true;
    case 'i': key = Browse_key::ice; return true;
    case '9': key = Browse_key::nine; return true;
    case 'a': key = Browse_key::aspect; return true;
    case 'c': key = Browse_key::comments; return true;
    case 'n': key = Browse_key::next; return true;
    case 'p': key = Browse_key::previous; return true;
    case 'b': key = Browse_key::baud; return true;
    case 'm': key = Browse_key::music; return true;
    case 'r': key = Browse_key::run; return true;
    case 'q': key = Browse_key::quit; return true;
    default: return false;
    }
}

// With the filter in focus the text is added to it, q and m included; elsewhere each known letter
// acts as its key and the others are passed over.
Browse_action browse_text(Browse_state& s, const std::string& utf8)
{
    if (s.screen == Browse_screen::gallery && s.filter_focus) {
        std::string typed;
        for (char c : utf8)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) typed += c;
        if (typed.empty()) return Browse_action::none;
        s.filter += typed;
        refilter(s);
        return Browse_action::redraw;
    }
    Browse_action last = Browse_action::none;
    for (char c : utf8) {
        Browse_key key;
        if (!letter_key(c, key)) continue;
        last = browse_key(s, key);
        // Stops at the first action the caller has to carry out, because only one can be returned:
        // of "ni" the n opens the next piece and the i is dropped.
        if (last != Browse_action::none && last != Browse_action::redraw) break;
    }
    return last;
}

// index is a position in shown, not in entries.
Browse_action browse_click(Browse_state& s, int index, bool double_click)
{
    if (s.screen != Browse_screen::gallery || index < 0 || index >= shown_count(s))
        return Browse_action::none;
    s.filter_focus = false;
    if (double_click) {
        open_entry(s, index);
        return Browse_action::drawing;
    }
    select(s, index);
    // Whatever select says, as the filter may have lost its focus.
    return Browse_action::redraw;
}

Browse_action browse_wheel(Browse_state& s, int notches)
{
    if (s.screen == Browse_screen::piece) return scroll_by(s, notches * 3 * s.step);
    // The gallery moves under the selection, which follows only as far as
    // it must to stay on the page.
    const int was = s.top_row;
    s.top_row = std::clamp(s.top_row + notches, 0, std::max(0, grid_rows(s) - s.page_rows));
    if (s.top_row == was) return Browse_action::none;
    const int row = s.selected / s.columns;
    const int col = s.selected % s.columns;
    const int keep = std::clamp(row, s.top_row, s.top_row + s.page_rows - 1);
    // Keeps the column, or takes the last piece in a short row. Of 10 pieces in 4 columns with one
    // row to a page, 3 selected and top_row going from 0 to 2, keep is 2 and 2 * 4 + 3 = 11
    // becomes 9.
    s.selected = std::min(shown_count(s) - 1, keep * s.columns + col);
    return Browse_action::redraw;
}

int browse_baud_rate(const Browse_state& s)
{
    // Clamped so that a baud out of range cannot read outside the table.
    return browse_bauds[std::clamp(s.baud, 0, browse_baud_count - 1)];
}

std::string browse_status(const Browse_state& s)
{
    const int rate = browse_baud_rate(s);
    std::string line = std::string("i iCE ") + (s.ice ? "on" : "off") + "  9 " +
                       (s.nine ? "9-dot" : "8-dot") + "  a aspect " + (s.legacy ? "legacy" : "square") +
                       "  b " + (rate ? std::to_string(rate) + " baud" : std::string("instant")) +
                       "  m music " + (s.music_on ? "on" : "off");
    // Says how far down the view's lower edge is, so the end reads 100%: a height of 1000, a view
    // of 400 and a scroll of 200 give 60%. A piece that fits has no figure.
    if (s.piece_height > s.view_height) {
        const int end = std::min(s.piece_height, s.scroll + s.view_height);
        line += "  " + std::to_string(end * 100 / s.piece_height) + "%";
    }
    return line;
}

// Names the open piece, or in the gallery the selected one. Missing credits take their joining
// words with them: "Dusk by Ann / Acid", "by Ann / Acid" or just "Acid"; with none at all the
// entry's name stands in.
std::string browse_title(const Browse_state& s)
{
    const int at = s.screen == Browse_screen::piece ? s.piece : browse_selected_entry(s);
    if (at < 0) return "VORTEQ";
    const Browse_entry& e = s.entries[at];
    std::string credits = e.title;
    if (!e.author.empty()) credits += (credits.empty() ? "by " : " by ") + e.author;
    if (!e.group.empty()) credits += (credits.empty() ? "" : " / ") + e.group;
    return "VORTEQ \u2014 " + (credits.empty() ? e.name : credits);
}
