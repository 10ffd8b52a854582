// libFuzzer: any bytes as a whole file (record, detection, every reader by
// the name's extension taken from the first byte).
#include <cstdlib>

#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const char* const names[] = {"A.ANS", "A.XB",  "A.BIN", "A.ADF",
                                        "A.IDF", "A.PCB", "A.TND", "A.NFO"};
    const Loaded_art art = load_art(data + 1, size - 1, names[data[0] % 8]);
    if (art.picture &&
        art.picture->cells.size() != static_cast<std::size_t>(art.picture->width) * art.picture->height)
        std::abort();
    return 0;
}
