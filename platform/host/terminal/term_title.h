// The terminal's title: what sets it to ours and what gives the terminal
// its own back.
#pragma once

#include <cstddef>
#include <string>

// The most characters of a title sent.
constexpr std::size_t term_title_max = 120;

// What brings the terminal's title from `shown` to `wanted` (UTF-8; ""
// stands for the terminal's own title): before the first of ours the
// terminal's own is saved on its title stack (CSI 22;2t), after the last it
// is cleared and taken back (CSI 23;2t); ours goes out in OSC 2 without any
// control character (C0, DEL, C1: an escape in a file's credits must not
// reach the terminal) and cut to term_title_max characters. Empty when
// nothing changes.
std::string term_title_change(const std::string& shown, const std::string& wanted);
// The text of OSC 2 for `title`: control characters and bytes that are no
// UTF-8 left out, cut to term_title_max characters.
std::string term_title_text(const std::string& title);
// What gives the terminal its own title back from one of ours, written from
// a signal handler too: an empty title first, so a terminal without the
// stack shows none of ours.
inline constexpr char term_title_restore[] = "\x1b]2;\x1b\\\x1b[23;2t";
