// libFuzzer: arbitrary bytes as an archive (directory, then every member
// unpacked and checked), and as the packed data of each older method.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/pkunzip/old_methods.h"
#include "tools/pkunzip/zipfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> archive(data, data + size);
    std::vector<Zip_member> members;
    std::vector<uint8_t> out;
    if (read_directory(archive, members) == Zip_status::ok)
        for (const Zip_member& m : members) {
            // Sizes past what the fuzzer can fill only cost time.
            if (m.size <= 1u << 20) unpack_member(archive, m, out);
            is_regular_file(m);
            safe_file_name(m.name);
        }
    if (size < 2) return 0;
    // First byte: method and flags; second: the size asked for, in 64-byte steps.
    const uint8_t how = data[0];
    const std::size_t want = (static_cast<std::size_t>(data[1]) + 1) * 64;
    const uint8_t* packed = data + 2;
    const std::size_t packed_size = size - 2;
    switch (how & 7) {
    case 0: unshrink(packed, packed_size, want, out); break;
    case 1:
    case 2:
    case 3:
    case 4: unreduce(packed, packed_size, how & 7, want, out); break;
    default: explode(packed, packed_size, how & 8, how & 16, want, out); break;
    }
    return 0;
}
