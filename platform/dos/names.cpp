// DOS file names.
#include "platform/dos/names.h"

#include <algorithm>
#include <cstring>

// Compares and checks DOS names byte by byte, with no locale involved. Both comparisons fold case
// through one helper, while the 8.3 test splits a name and passes its characters to the character
// check. The functions keep no state, so calls need no order.
char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool dos_same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    return true;
}

bool dos_name_less(const std::string& a, const std::string& b)
{
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = dos_upper(a[i]), y = dos_upper(b[i]);
        // Plain char may be signed; unsigned keeps bytes from 128 up after ASCII.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool dos_name_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Must precede strchr, which would find a zero byte as the list's terminator.
    if (u >= 128 || u <= 32) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool dos_fits_83(const std::string& name)
{
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;  // "NAME." is not a name DOS could open
    // A second dot fails here: "A.B.C" gives ext "B.C", short enough, but '.' is no name
    // character.
    for (char c : base + ext)
        if (!dos_name_char(c)) return false;
    return true;
}

std::string dos_file_name(const std::string& name)
{
    std::string out = name;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32) return "";
        if (u == 127) c = '_';
    }
    return out;
}
