// libFuzzer: arbitrary bytes as an archive in a file, read as the tool
// reads one (directory, then every member unpacked and checked, through
// pread, and its name's last part read from its end as the whole name has
// it), and as the packed data of each older method.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pkunzip/old_methods.h"
#include "tools/pkunzip/zipfile.h"

// The last part of a whole name, as the tool takes it; "" past `limit`.
static std::string whole_last_part(std::string name, std::size_t limit)
{
    while (!name.empty() && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    return part.size() <= limit ? part : "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // One file in memory for the whole run, rewritten with each input.
    static const int fd = memfd_create("fuzz-archive", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        return 0;
    const Zip_source archive{fd, nullptr, size};
    std::vector<Zip_member> members;
    const Zip_sink ignore = [](const uint8_t*, std::size_t) { return true; };
    std::string name;
    if (read_directory(archive, members) == Zip_status::ok)
        for (const Zip_member& m : members) {
            // Sizes past what the fuzzer can fill only cost time.
            if (m.size <= 1u << 20) unpack_member(archive, m, ignore);
            is_regular_file(m);
            if (member_name(archive, m, name)) {
                safe_file_name(name);
                // The last part read from the name's end alone is the whole name's.
                std::string part;
                if (member_last_part(archive, m, 255, part) && part != whole_last_part(name, 255)) abort();
            }
        }
    if (size < 2) return 0;
    // First byte: method and flags; second: the size asked for, in 64-byte steps.
    const uint8_t how = data[0];
    const uint64_t want = (static_cast<uint64_t>(data[1]) + 1) * 64;
    const Zip_source bytes{-1, data, size};
    Packed_input in = packed_input(bytes, 2, size - 2);
    switch (how & 7) {
    case 0: {
        Unpacked_output out = unpacked_output(want, 0, ignore);
        unshrink(in, size - 2, out);
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        Unpacked_output out = unpacked_output(want, reduce_history, ignore);
        unreduce(in, size - 2, how & 7, out);
        break;
    }
    default: {
        Unpacked_output out = unpacked_output(want, implode_history, ignore);
        explode(in, size - 2, how & 8, how & 16, out);
        break;
    }
    }
    return 0;
}
