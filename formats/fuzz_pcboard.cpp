// libFuzzer: any bytes through the pcboard reader; nothing may crash or hang,
// and the picture it gives is whole.
#include <cstdlib>

#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Picture p = read_pcboard(data, size);
    if (p.cells.size() != static_cast<std::size_t>(p.width) * p.height) std::abort();
    return 0;
}
