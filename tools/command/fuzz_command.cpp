// libFuzzer target: arbitrary text through the interpreter's parser and the
// DOS name rules. Besides not crashing: an unquoted text never leaves a blank
// or a redirection or pipe character in a word, a name that fits 8.3 always
// matches itself as a wildcard, and a match is always a name that fits 8.3.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"
#include "tools/command/command.h"

static void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "fuzz_command: %s for \"%s\"\n", what, text.c_str());
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);

    Parsed_command cmd = parse_command(text);
    if (cmd.error.empty() && text.find('"') == std::string::npos) {
        for (const std::string& w : cmd.words)
            if (w.empty() || w.find_first_of(" \t\r\n><|") != std::string::npos)
                fail("a word holds a separator", text);
        if (text.find('>') != std::string::npos && cmd.output.empty()) fail("redirection lost", text);
    }
    if (cmd.error == "Pipes not supported" && text.find('|') == std::string::npos)
        fail("pipe refused without a pipe", text);

    // The first line is a wildcard, the rest a name.
    std::size_t cut = text.find('\n');
    std::string spec = text.substr(0, cut);
    std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    bool fits = dos_fits_83(name);
    if (dos_wildcard_match(spec, name) && !fits) fail("a name that does not fit 8.3 matched", text);
    if (fits && !dos_wildcard_match(name, name)) fail("an 8.3 name does not match itself", text);
    return 0;
}
