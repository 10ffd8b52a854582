// The file picker: a framed, scrolling list of the files that match a
// wildcard pattern, drawn on the text console; returns the chosen name.
#pragma once

#include <cstdint>
#include <string>

// Returned instead of a name: nothing matched, or the user pressed Esc.
inline const std::string no_match_marker = "?";
inline const std::string cancel_marker = "\xE1";

// The list holds at most this many names (the count is a byte).
constexpr int picker_max_names = 255;

// Chooses a file of the current directory matching the first 13 characters
// of `spec`. The frame's top-left corner is at column `left`, row `top`; its
// bottom line never goes below row `bottom_limit`. Returns the full name,
// cancel_marker or no_match_marker.
std::string pick_file(const std::string& spec, int left, int top, int bottom_limit, bool shadow);

// A command's "choose" step: `heading` on its own line in colour_heading,
// the shadowed picker for `spec` from row 2 in colour_input, then the screen
// cleared on black. Returns what pick_file returns.
std::string choose_file(const std::string& heading, const std::string& spec, int left = 36,
                        int bottom_limit = 23);

// Where the box goes, worked out once per call (1-based screen cells).
struct Picker_box {
    int left;           // frame columns left .. left + 11
    int top;            // top frame row
    int bottom;         // bottom frame row
    int visible;        // list rows top + 1 .. bottom - 1
    bool more;          // more names than rows: " more " on the bottom line
    int shadow_right;   // shadow rectangle left + 1 .. shadow_right,
    int shadow_bottom;  //   top + 1 .. shadow_bottom, kept on the screen
};

// The box for `count` names (count >= 1) on a screen of the given size. A
// corner that would put the box off the screen is moved onto it.
Picker_box picker_geometry(int left, int top, int bottom_limit, int count, int columns = 80, int rows = 25);

// The highlighted name and the row of its bar.
struct Picker_pos {
    int index;  // 1 .. count
    int row;    // screen row of the bar
};

enum class Picker_scroll { none, up, down };

// One key of the selection (the scan code when the key was extended):
// moves the bar and says which way the list must scroll to keep it in the box.
Picker_scroll picker_step(Picker_pos& pos, uint8_t key, const Picker_box& box, int count);

// The name cut before its first dot.
std::string strip_extension(const std::string& name);
// The bar text: a blank, the name without extension, blanks; ten characters.
std::string picker_bar_text(const std::string& name);
