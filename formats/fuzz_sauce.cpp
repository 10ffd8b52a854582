// libFuzzer: any bytes through the SAUCE reader; the data it finds before
// the record always lies inside the input.
#include <cstdlib>

#include "formats/sauce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<std::string> warnings;
    const auto s = sauce_read(data, size, warnings);
    if (s && (s->data_size > size || s->comments.size() > s->comment_lines)) std::abort();
    return 0;
}
