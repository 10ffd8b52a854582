// Text for a host terminal, its control bytes escaped.
#include "platform/machine/terminal_text.h"

#include <cstdio>

std::string terminal_escaped(std::string_view text, Line_ends line_ends)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const bool line_end = line_ends == Line_ends::kept &&
                              (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n'));
        if ((u < 32 && !line_end) || u == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}
