// The browser's state and what its keys do to it, apart from any screen: a
// gallery of pieces (a filter narrowing it, a selection, the rows shown)
// and one piece opened (its scroll, the switches of how it is drawn, its
// comments, its playing at a modem's speed). Both front ends drive this;
// they tell it their sizes and draw what it says.
#pragma once

#include <string>
#include <vector>

struct Browse_entry {
    std::string name;  // the file's own name, UTF-8
    std::string title, author, group, date;
    std::vector<std::string> comments;
    bool info = false;  // FILE_ID.DIZ or an .NFO: listed first
    // How its record asks it to be drawn: the switches it opens with.
    bool ice = false;
    bool eight_dots = false;
    bool legacy_aspect = false;
};

enum class Browse_screen { gallery, piece };

enum class Browse_key {
    up,
    down,
    left,
    right,
    page_up,
    page_down,
    home,
    end,
    enter,
    escape,
    backspace,
    slash,
    ice,
    nine,
    aspect,
    comments,
    next,
    previous,
    baud,
    music,
    run,
    quit,
};

// What the front end does after a key.
enum class Browse_action {
    none,      // nothing changed
    redraw,    // the same picture, moved or relabelled
    drawing,   // a piece opened, or a switch changed: draw it anew
    play,      // start playing the open piece at baud_rate()
    music,     // start or stop the pack's first module
    run_pack,  // the pack's own viewer on the same files, then back
    quit,
};

// Baud rates `b` steps through; 0 is the whole drawing at once.
constexpr int browse_bauds[] = {2400, 9600, 14400, 28800, 57600, 0};
constexpr int browse_baud_count = 6;

struct Browse_state {
    std::vector<Browse_entry> entries;
    std::string filter;
    bool filter_focus = false;
    std::vector<int> shown;  // entries the filter lets through, in order
    int selected = 0;        // into shown
    // The gallery's grid as the front end lays it out (a list: 1 column).
    int columns = 1;
    int page_rows = 1;
    int top_row = 0;  // first grid row shown

    Browse_screen screen = Browse_screen::gallery;
    int piece = -1;  // the entry open
    // The open piece's height and the view's, in the front end's lines
    // (pixels in the window, text rows in the terminal), and an arrow's step.
    int piece_height = 0;
    int view_height = 1;
    int step = 1;
    int scroll = 0;
    bool ice = false;
    bool nine = true;  // 9-dot letters; false 8
    bool legacy = false;
    bool show_comments = false;
    int baud = browse_baud_count - 1;  // into browse_bauds: instant
    bool music_on = false;
};

// A fresh state over `entries` (in their order), the gallery shown.
void browse_reset(Browse_state& s, std::vector<Browse_entry> entries);
// The grid's size as the front end lays it out; the selection kept in view.
void browse_layout(Browse_state& s, int columns, int page_rows);
// The open piece's height and the view's, the scroll kept in bounds.
void browse_view(Browse_state& s, int piece_height, int view_height, int step);

Browse_action browse_key(Browse_state& s, Browse_key key);
// Text typed: into the filter while it has the focus (`/` gives it), else
// the letter keys.
Browse_action browse_text(Browse_state& s, const std::string& utf8);
// The mouse: a click on the card shown at `index` of `shown` selects it, a
// double click opens it; the wheel moves the gallery or the piece by
// `notches` (positive: down).
Browse_action browse_click(Browse_state& s, int index, bool double_click);
Browse_action browse_wheel(Browse_state& s, int notches);

// Whether entry `e` has every word of `filter` in its name or credits,
// case-blind (ASCII letters).
bool browse_matches(const Browse_entry& e, const std::string& filter);
// The entry selected in the gallery, or -1 when the filter lets none through.
int browse_selected_entry(const Browse_state& s);
int browse_baud_rate(const Browse_state& s);
// "i iCE colours on  9 9-dot  a legacy aspect off  b instant ...": what the
// switches are, for the status line.
std::string browse_status(const Browse_state& s);
// The credits of an entry as the window's title gives them: "VORTEQ — TITLE
// by AUTHOR / GROUP", or the name when it has no record.
std::string browse_title(const Browse_state& s);
