// Generated 8.3 aliases for the long names of a folder. Pure functions of the
// folder's names, so the DOS layer, the command interpreter and the tests
// agree on every alias.

#include "platform/dos/alias.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "platform/dos/names.h"
#include "platform/machine/utf8.h"

static std::string upper_name(const std::string& name)
{
    std::string out = name;
    for (char& c : out) c = dos_upper(c);
    return out;
}

// A part of a long name as DOS characters: blanks and dots dropped (as DOS
// users saw "PROGRA~1"), refused characters as '_' (one for each UTF-8
// character, and for each byte that is not UTF-8), upper case.
static std::string dos_part(const std::string& part)
{
    std::string out;
    for (std::size_t at = 0; at < part.size();) {
        char c = part[at];
        std::size_t from = at;
        long u = utf8_decode(part, at);
        if (u < 0 && at == from) ++at;
        if (u == ' ' || u == '.') continue;
        out += u >= 0 && u < 0x80 && dos_name_char(c) ? dos_upper(c) : '_';
    }
    return out;
}

struct Basis {
    std::string name;       // the name part, before the number
    std::string extension;  // up to three characters, may be empty
};

static Basis basis_of(const std::string& host)
{
    std::size_t dot = host.rfind('.');
    bool has_ext = dot != std::string::npos && dot > 0;
    Basis b;
    b.name = dos_part(has_ext ? host.substr(0, dot) : host);
    b.extension = has_ext ? dos_part(host.substr(dot + 1)).substr(0, 3) : "";
    if (b.name.empty()) b.name = "_";
    return b;
}

static std::string alias_with_number(const Basis& b, unsigned number)
{
    std::string tail = "~" + std::to_string(number);
    std::string name = b.name.substr(0, 8 - tail.size()) + tail;
    return b.extension.empty() ? name : name + "." + b.extension;
}

static bool hidden(const std::string& host) { return host.empty() || host[0] == '.'; }

std::vector<std::string> dos_aliases(const std::vector<std::string>& host_names,
                                     const Dos_alias_table& handed_out)
{
    std::vector<std::string> result(host_names.size());
    // Upper-case DOS names already given out.
    std::set<std::string> taken;
    std::vector<std::size_t> long_names;
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        const std::string& host = host_names[i];
        if (hidden(host)) continue;
        if (dos_fits_83(host)) {
            result[i] = host;
            taken.insert(upper_name(host));
        } else {
            long_names.push_back(i);
        }
    }
    // Aliases handed out before keep their files; none of them is given to
    // another name, whether its file is still there or not.
    if (!handed_out.empty()) {
        const std::set<std::string> short_names = taken;
        for (const auto& [host, alias] : handed_out) taken.insert(alias);
        std::erase_if(long_names, [&](std::size_t i) {
            auto kept = handed_out.find(host_names[i]);
            if (kept == handed_out.end() || short_names.count(kept->second)) return false;
            result[i] = kept->second;
            return true;
        });
    }
    // Numbered in the byte order of the host names, which does not depend on
    // the order the host lists the folder in.
    std::sort(long_names.begin(), long_names.end(),
              [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
    // Next number to try for each basis, so many names of one basis cost no
    // rescans.
    std::map<std::string, unsigned> next_number;
    for (std::size_t i : long_names) {
        Basis b = basis_of(host_names[i]);
        std::string key = b.name.substr(0, 6) + "." + b.extension;
        unsigned& n = next_number[key];
        if (n == 0) n = 1;
        std::string alias = alias_with_number(b, n);
        while (taken.count(alias)) alias = alias_with_number(b, ++n);
        taken.insert(alias);
        result[i] = alias;
        ++n;
    }
    return result;
}

std::string dos_alias_host(const std::vector<std::string>& host_names, const std::string& dos_name,
                           const Dos_alias_table& handed_out)
{
    if (dos_name.empty()) return "";
    std::vector<std::string> aliases = dos_aliases(host_names, handed_out);
    std::string best;
    bool found = false;
    for (std::size_t i = 0; i < host_names.size(); ++i)
        if (!aliases[i].empty() && dos_same_name(aliases[i], dos_name) && (!found || host_names[i] < best)) {
            best = host_names[i];
            found = true;
        }
    return best;
}
