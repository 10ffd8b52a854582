// libFuzzer target: any bytes as the machine's table of aliases. The first
// byte chooses: the bytes as the whole file, or as its payload under a right
// header (the checksum would stop nearly every input before the fields).
// Besides not crashing: a table taken holds only 8.3 upper-case aliases,
// each once in its folder, and comes back the same through its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/dos/alias_store.h"
#include "platform/dos/names.h"

static void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz_alias_store: %s: \"%s\"\n", what, text.c_str());
    std::abort();
}

// The file's header over `payload`, as alias_store.cpp lays it out.
static std::string with_header(const std::string& payload)
{
    uint64_t sum = 0xCBF29CE484222325ull;
    for (char c : payload) sum = (sum ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    const uint32_t version = 1, size = static_cast<uint32_t>(payload.size());
    std::string out = "DOSALIAS";
    out.append(reinterpret_cast<const char*>(&version), 4);
    out.append(reinterpret_cast<const char*>(&size), 4);
    out.append(reinterpret_cast<const char*>(&sum), 8);
    return out + payload;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string bytes = data[0] & 1 ? with_header(rest) : rest;
    Alias_store store;
    if (!alias_store_parse(bytes, store)) {
        if (!store.empty()) fail("a table refused but left filled", "");
        return 0;
    }
    std::size_t entries = 0;
    for (const auto& [folder, table] : store) {
        std::set<std::string> aliases;
        for (const auto& [host, alias] : table) {
            if (!dos_fits_83(alias)) fail("an alias that is not 8.3", alias);
            for (char c : alias)
                if (dos_upper(c) != c) fail("an alias not in upper case", alias);
            if (!aliases.insert(alias).second) fail("one alias for two files", alias);
            if (host.empty() || host.find('/') != std::string::npos) fail("no host name", host);
        }
        entries += table.size();
    }
    if (entries > alias_store_max_entries) fail("more bindings than the bound", "");
    Alias_store again;
    if (!alias_store_parse(alias_store_bytes(store), again) || again != store)
        fail("a table that does not come back through its bytes", "");
    return 0;
}
