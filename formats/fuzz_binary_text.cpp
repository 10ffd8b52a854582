// libFuzzer: any bytes through the BinaryText reader, the first byte as the
// SAUCE FileType (width / 2); the picture it gives is whole.
#include <cstdlib>

#include "formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const Picture p = read_binary_text(data + 1, size - 1, data[0] * 2);
    if (p.cells.size() != static_cast<std::size_t>(p.width) * p.height) std::abort();
    return 0;
}
