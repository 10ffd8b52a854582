// Text for a host terminal. A terminal acts on the control bytes it is
// sent (an escape that retitles the window or clears it), so a name that
// came from a file or an archive is shown there with them escaped.
#pragma once

#include <string>
#include <string_view>

enum class Line_ends { escaped, kept };

// `text` with every control byte (below 32) and DEL as \xNN, lowercase
// hex; with Line_ends::kept a line feed, and a carriage return just before
// one, stay as they are.
std::string terminal_escaped(std::string_view text, Line_ends line_ends = Line_ends::escaped);
