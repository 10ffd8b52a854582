// libFuzzer target: any folder of names (one a line) through the alias
// generator. Besides not crashing: every DOS name fits 8.3 and is unique in
// the folder (case-blind), a name that fits 8.3 keeps itself, and every DOS
// name maps back to its own host name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/alias.h"
#include "platform/dos/names.h"

static void fail(const char* what, const std::string& name)
{
    std::fprintf(stderr, "fuzz_alias: %s for \"%s\"\n", what, name.c_str());
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    // A folder holds each name once, and no name holds a '/' or a NUL.
    std::set<std::string> unique;
    std::size_t at = 0;
    while (at <= text.size() && unique.size() < 64) {
        std::size_t nl = text.find('\n', at);
        std::string name = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos)
            unique.insert(name);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    std::vector<std::string> host(unique.begin(), unique.end());
    std::vector<std::string> dos = dos_aliases(host);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (dos[i].empty()) {
            if (host[i][0] != '.') fail("no DOS name", host[i]);
            continue;
        }
        if (!dos_fits_83(dos[i])) fail("an alias that is not 8.3", host[i]);
        if (dos_fits_83(host[i]) && dos[i] != host[i]) fail("an 8.3 name changed", host[i]);
        std::string key;
        for (char c : dos[i]) key += dos_upper(c);
        // Names that fit 8.3 and differ only in case are the host's own clash.
        if (!seen.insert(key).second && !dos_fits_83(host[i])) fail("an alias given twice", host[i]);
        if (!dos_fits_83(host[i]) && dos_alias_host(host, dos[i]) != host[i])
            fail("an alias that does not lead back", host[i]);
    }
    return 0;
}
