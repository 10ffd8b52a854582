// The file picker window: scan, box, list, highlight bar and scrolling.
#include "viewer/picker.h"

#include <algorithm>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/pc.h"
#include "viewer/colours.h"
#include "viewer/vga/vga.h"

namespace {
// Turns a wildcard into one chosen name by way of a framed list on the text screen. choose_file
// writes the heading and calls pick_file, which scans the directory, sizes and draws the box, then
// follows keys until Enter or Esc. The names, their count and the bar's position are shared by the
// whole file, so the scan has to come before the drawing and only one picker can run at a time.
// picker_geometry and picker_step touch no screen and work only on what they are passed.
constexpr uint8_t attr_box = 0x1F;       // frame, list and " more "
constexpr uint8_t attr_bar = 0x70;       // highlight bar
constexpr uint8_t attr_shadow = 0x07;    // shows as black cells
constexpr uint8_t attr_scrolled = 0x0F;  // the blank line a scroll brings in
constexpr uint8_t key_enter = 13, key_esc = 27;
constexpr uint8_t scan_up = 0x48, scan_down = 0x50;
constexpr int spec_chars = 13;
}  // namespace

// Names found by the scan, numbered from 1 (entry 0 unused); freed before returning.
static std::vector<std::string> picker_names;
// Number of names found.
static uint8_t picker_count = 0;
// The highlighted name and the screen row of its bar.
static Picker_pos picker_pos = {1, 1};

// A name without a dot comes back whole, because substr then gets npos as its length.
std::string strip_extension(const std::string& name) { return name.substr(0, name.find('.')); }

std::string picker_bar_text(const std::string& name)
{
    // Always ten cells, the full inner width, so drawing a bar overwrites everything on its row:
    // "INTRO.ANS" gives a blank, INTRO and four more blanks.
    std::string bar = " " + strip_extension(name);
    bar.resize(10, ' ');
    return bar;
}

Picker_box picker_geometry(int left, int top, int bottom_limit, int count, int columns, int rows)
{
    // Keep the frame on the screen and off the bottom-right cell, whose
    // write would scroll the whole screen.
    left = std::clamp(left, 1, std::max(1, columns - 12));
    // Limited before top, whose own upper bound depends on it; a limit of at least 3 leaves room
    // for two frame rows and one name.
    bottom_limit = std::clamp(bottom_limit, 3, rows);
    top = std::clamp(top, 1, bottom_limit - 2);
    count = std::max(count, 1);

    Picker_box box{};
    box.left = left;
    box.top = top;
    // With top 2, limit 23 and 30 names this is min(33, 23) = 23, which gives 20 visible rows and
    // sets more. With 5 names it is 8, and all 5 fit.
    box.bottom = std::min(top + count + 1, bottom_limit);
    box.visible = box.bottom - top - 1;
    box.more = count > box.visible;
    box.shadow_right = std::min(left + 13, columns);
    box.shadow_bottom = std::min(box.bottom + 1, rows);
    return box;
}

Picker_scroll picker_step(Picker_pos& pos, uint8_t key, const Picker_box& box, int count)
{
    if (key == scan_down) {
        ++pos.row;
        ++pos.index;
    } else if (key == scan_up) {
        --pos.row;
        --pos.index;
    }
    Picker_scroll scroll = Picker_scroll::none;
    // With 20 rows in a box from 2 to 23 and 30 names, Down on row 22 at name 20 keeps the row and
    // moves to name 21, so the list scrolls up. At name 30 the index goes back to 30 and nothing
    // scrolls.
    if (pos.row > box.bottom - 1) {
        pos.row = box.bottom - 1;
        if (pos.index <= count)
            scroll = Picker_scroll::up;
        else
            pos.index = count;
    }
    if (pos.row < box.top + 1) {
        pos.row = box.top + 1;
        if (pos.index >= 1)
            scroll = Picker_scroll::down;
        else
            pos.index = 1;
    }
    return scroll;
}

static void scan_directory(const std::string& spec)
{
    picker_names.assign(1, std::string());
    picker_count = 0;
    // The search is sorted; past the byte-wide count the rest are left out.
    for (const std::string& name : dos_find_files(spec.substr(0, spec_chars), 0x20)) {
        // Without this stop the byte count would wrap from 255 to 0, and pick_file would report
        // that nothing matched.
        if (picker_count == picker_max_names) break;
        picker_names.push_back(name.substr(0, spec_chars));
        ++picker_count;
    }
}

static void draw_picker_box(const Picker_box& box, bool shadow)
{
    const int c = box.left;
    if (shadow) {
        set_window(c + 1, box.top + 1, box.shadow_right, box.shadow_bottom);
        text_attr = attr_shadow;
        clear_screen();
    }
    // The frame goes on in whole-screen coordinates: a window just the
    // frame's size would scroll when its bottom-right corner is written.
    set_window(1, 1, screen_columns(), screen_rows());
    text_attr = attr_box;
    const std::string bar(10, '\xCD');
    const std::string blank(10, ' ');
    goto_xy(c, box.top);
    write_text("\xC9" + bar + "\xBB");
    for (int row = box.top + 1; row < box.bottom; ++row) {
        goto_xy(c, row);
        write_text("\xBA" + blank + "\xBA");
    }
    goto_xy(c, box.bottom);
    write_text("\xC8" + bar + "\xBC");
    if (box.more) {
        goto_xy(c + 5, box.bottom);
        write_text(" more ");
    }
}

static void draw_picker_list(const Picker_box& box)
{
    set_window(box.left + 1, box.top + 1, box.left + 10, box.bottom - 1);
    text_attr = attr_box;
    clear_screen();
    for (int i = 1; i <= box.visible && i <= picker_count; ++i) {
        // Column 2 lines the name up with the bar text, which begins with a blank.
        goto_xy(2, i);
        write_text(strip_extension(picker_names[i]));
    }
    set_window(1, 1, screen_columns(), screen_rows());
}

static void write_bar(const Picker_box& box, uint8_t attribute)
{
    text_attr = attribute;
    goto_xy(box.left + 1, picker_pos.row);
    write_text(picker_bar_text(picker_names[picker_pos.index]));
}

static void scroll_picker_list(const Picker_box& box, bool down)
{
    // The scroll counts cells from 0, while the box counts from 1: top here is the first list row,
    // top + 1, and left is the first inner column. The frame stays out of the scrolled area.
    bios_scroll(down, box.top, box.left, box.top + box.visible - 1, box.left + 9, 1, attr_scrolled);
}

static std::string picker_select(const Picker_box& box)
{
    picker_pos = {1, box.top + 1};
    for (;;) {
        write_bar(box, attr_bar);
        uint8_t key = read_key();
        // A zero byte announces an extended key; the scan code that picker_step expects follows
        // it.
        if (key == 0) key = read_key();
        // The bar is taken off before the step, while picker_pos still names its row; a scroll
        // would otherwise carry the highlight along with the list.
        write_bar(box, attr_box);
        // Esc leaves the position unchanged in picker_step, so the return below picks up this
        // marker from the same entry.
        if (key == key_esc) picker_names[picker_pos.index] = cancel_marker;
        Picker_scroll scroll = picker_step(picker_pos, key, box, picker_count);
        if (scroll != Picker_scroll::none) scroll_picker_list(box, scroll == Picker_scroll::down);
        if (key == key_enter || key == key_esc) return picker_names[picker_pos.index];
    }
}

std::string pick_file(const std::string& spec, int left, int top, int bottom_limit, bool shadow)
{
    set_cursor_visible(false);
    scan_directory(spec);
    std::string result = no_match_marker;
    if (picker_count > 0) {
        Picker_box box =
            picker_geometry(left, top, bottom_limit, picker_count, screen_columns(), screen_rows());
        draw_picker_box(box, shadow);
        draw_picker_list(box);
        result = picker_select(box);
    }
    // The result is already a copy, so the list can go.
    picker_names.clear();
    picker_names.shrink_to_fit();
    picker_count = 0;
    set_cursor_visible(true);
    return result;
}

std::string choose_file(const std::string& heading, const std::string& spec, int left, int bottom_limit)
{
    text_color(colour_heading);
    write_line(heading);
    text_color(colour_input);
    std::string name = pick_file(spec, left, 2, bottom_limit, true);
    // The picker's last write leaves the box attribute set, and clearing with it would fill the
    // screen with the box's background.
    text_background(0);
    clear_screen();
    return name;
}
