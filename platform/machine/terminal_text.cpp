// Text for a host terminal, its control bytes escaped.
#include "platform/machine/terminal_text.h"

#include <cstdio>

#include "platform/machine/utf8.h"

static void append_escaped(std::string& out, unsigned char byte)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
}

std::string terminal_escaped(std::string_view text, Line_ends line_ends)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char u = bytes[i];
        if (line_ends == Line_ends::kept && u == '\r' && i + 1 < text.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            i += 2;
            continue;
        }
        if (u < 0x80) {
            if (u < 32 || u == 127)
                append_escaped(out, u);
            else
                out += static_cast<char>(u);
            ++i;
            continue;
        }
        // A whole UTF-8 character passes unless it is one of C1; a byte
        // that starts none is a control when it is one of C1 raw.
        std::size_t next = i;
        const long code = utf8_decode(bytes, text.size(), next);
        if (code >= 0) {
            for (std::size_t k = i; k < next; ++k) {
                if (code <= 0x9F)
                    append_escaped(out, bytes[k]);
                else
                    out += static_cast<char>(bytes[k]);
            }
            i = next;
        } else {
            if (u <= 0x9F)
                append_escaped(out, u);
            else
                out += static_cast<char>(u);
            ++i;
        }
    }
    return out;
}
