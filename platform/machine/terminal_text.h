// Text for a host terminal. A terminal acts on the control bytes it is
// sent (an escape that retitles the window or clears it), so a name that
// came from a file or an archive is shown there with them escaped.
#pragma once

#include <string>
#include <string_view>

enum class Line_ends { escaped, kept };

// `text` with every control byte as \xNN, lowercase hex: C0 (below 32),
// DEL, and C1 (0x80-0x9F) both as a raw byte and as the UTF-8 of
// U+0080-U+009F, each byte of it escaped. A byte from 0x80 up that stands
// inside another UTF-8 character is no control, and neither is any other
// byte (code page 437 art), so a name in UTF-8 with accents shows as it is.
// With Line_ends::kept a carriage return and line feed pair, the line end
// of the pack's programs, stays as it is; a line feed alone, which a name
// may hold to forge a line of its own, is escaped all the same.
std::string terminal_escaped(std::string_view text, Line_ends line_ends = Line_ends::escaped);
