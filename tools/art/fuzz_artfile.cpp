// libFuzzer harness for the art source parsers: any bytes as a text screen
// and as a text palette must give a clean refusal or a block of the right
// size, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/art/artfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> out;
    std::string error;
    if (parse_screen_text(text, out, error) && out.size() != 4000) std::abort();
    if (parse_palette_text(text, out, error) && out.size() != 768) std::abort();
    return 0;
}
