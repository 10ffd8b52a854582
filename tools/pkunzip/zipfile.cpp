// Reading the ZIP container: the end record, the central directory and the
// local headers; stored and deflated data through zlib, the older methods
// through our own decoders.
#include "tools/pkunzip/zipfile.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "platform/dos/names.h"
#include "tools/pkunzip/old_methods.h"

namespace {
constexpr uint32_t local_signature = 0x04034b50;
constexpr uint32_t central_signature = 0x02014b50;
constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t zip64_signature = 0x07064b50;  // the zip64 end record's locator
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t end_record_size = 22, central_header_size = 46, local_header_size = 30;
constexpr uint16_t flag_encrypted = 1, flag_8k_window = 2, flag_literal_tree = 4;
constexpr uint32_t unix_type_mask = 0170000, unix_regular = 0100000;
}  // namespace

static uint16_t get16(const std::vector<uint8_t>& a, std::size_t at)
{
    return static_cast<uint16_t>(a[at] | a[at + 1] << 8);
}

static uint32_t get32(const std::vector<uint8_t>& a, std::size_t at)
{
    return static_cast<uint32_t>(a[at]) | static_cast<uint32_t>(a[at + 1]) << 8 |
           static_cast<uint32_t>(a[at + 2]) << 16 | static_cast<uint32_t>(a[at + 3]) << 24;
}

// Offset of the end record, searched back over the longest comment; npos when none.
static std::size_t find_end_record(const std::vector<uint8_t>& a)
{
    if (a.size() < end_record_size) return std::string::npos;
    const std::size_t lowest = a.size() > end_record_size + 0xFFFF ? a.size() - end_record_size - 0xFFFF : 0;
    for (std::size_t at = a.size() - end_record_size + 1; at-- > lowest;)
        if (get32(a, at) == end_signature) return at;
    return std::string::npos;
}

// Whether a member's local header and data reach into another's or into
// the directory: many entries over one deflated stream would write its
// output again and again from a small archive. Members whose local header
// cannot be read are left to unpack_member to refuse.
static bool overlapping(const std::vector<uint8_t>& a, const std::vector<Zip_member>& members,
                        uint64_t directory_offset)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(members.size());
    for (const Zip_member& m : members) {
        const uint64_t local = m.local_offset;
        if (local + local_header_size > a.size() || get32(a, local) != local_signature) continue;
        const uint64_t end =
            local + local_header_size + get16(a, local + 26) + get16(a, local + 28) + m.packed_size;
        if (end > directory_offset) return true;
        ranges.emplace_back(local, end);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return true;
    return false;
}

Zip_status read_directory(const std::vector<uint8_t>& a, std::vector<Zip_member>& members)
{
    members.clear();
    const std::size_t end = find_end_record(a);
    if (end == std::string::npos) {
        // Members there but no directory: the end of the archive is missing.
        return a.size() >= 4 && get32(a, 0) == local_signature ? Zip_status::truncated : Zip_status::not_zip;
    }
    const uint16_t count = get16(a, end + 10);
    const uint32_t directory_size = get32(a, end + 12);
    const uint32_t directory_offset = get32(a, end + 16);
    // All ones ask for the zip64 end record, which a locator just before
    // names; without one, 65535 members are just that many.
    const bool zip64_locator =
        end >= zip64_locator_size && get32(a, end - zip64_locator_size) == zip64_signature;
    if (zip64_locator && (count == 0xFFFF || directory_offset == 0xFFFFFFFF || directory_size == 0xFFFFFFFF))
        return Zip_status::zip64;
    if (static_cast<uint64_t>(directory_offset) + directory_size > end) return Zip_status::truncated;

    std::size_t at = directory_offset;
    for (uint16_t i = 0; i < count; ++i) {
        if (at + central_header_size > end) return Zip_status::truncated;
        if (get32(a, at) != central_signature) return Zip_status::damaged;
        Zip_member m;
        m.made_by = get16(a, at + 4);
        m.flags = get16(a, at + 8);
        m.method = get16(a, at + 10);
        m.dos_time = get16(a, at + 12);
        m.dos_date = get16(a, at + 14);
        m.crc = get32(a, at + 16);
        m.packed_size = get32(a, at + 20);
        m.size = get32(a, at + 24);
        const uint16_t name_length = get16(a, at + 28);
        const uint16_t extra_length = get16(a, at + 30);
        const uint16_t comment_length = get16(a, at + 32);
        m.external_attributes = get32(a, at + 38);
        m.local_offset = get32(a, at + 42);
        const std::size_t next = at + central_header_size + name_length + extra_length + comment_length;
        if (next > end) return Zip_status::truncated;
        m.name.assign(a.begin() + static_cast<std::ptrdiff_t>(at + central_header_size),
                      a.begin() + static_cast<std::ptrdiff_t>(at + central_header_size + name_length));
        for (char& c : m.name)
            if (c == '\\') c = '/';
        members.push_back(m);
        at = next;
    }
    // A directory that goes on past the count: the count has wrapped (more
    // than 65535 members written without zip64).
    if (at + 4 <= directory_offset + static_cast<std::size_t>(directory_size) && at + 4 <= end &&
        get32(a, at) == central_signature)
        return Zip_status::too_many;
    return overlapping(a, members, directory_offset) ? Zip_status::overlap : Zip_status::ok;
}

static bool inflate_raw(const uint8_t* in, std::size_t in_size, std::size_t size, std::vector<uint8_t>& out)
{
    out.assign(size, 0);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(in_size);
    // One byte more than the member should have, so a longer stream shows.
    uint8_t spare;
    z.next_out = size ? out.data() : &spare;
    z.avail_out = static_cast<uInt>(size ? size : 1);
    int result = inflate(&z, Z_FINISH);
    if (size && result == Z_BUF_ERROR && z.avail_out == 0) {
        z.next_out = &spare;
        z.avail_out = 1;
        result = inflate(&z, Z_FINISH);
        if (z.avail_out == 0) result = Z_DATA_ERROR;
    }
    const bool whole = result == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return whole;
}

Zip_status unpack_member(const std::vector<uint8_t>& a, const Zip_member& m, std::vector<uint8_t>& out)
{
    out.clear();
    if (m.flags & flag_encrypted) return Zip_status::encrypted;
    if (m.size == 0xFFFFFFFF || m.packed_size == 0xFFFFFFFF || m.local_offset == 0xFFFFFFFF)
        return Zip_status::zip64;
    if (m.size > max_member_size) return Zip_status::too_large;
    const std::size_t local = m.local_offset;
    if (local + local_header_size > a.size()) return Zip_status::truncated;
    if (get32(a, local) != local_signature) return Zip_status::damaged;
    const std::size_t data = local + local_header_size + get16(a, local + 26) + get16(a, local + 28);
    if (data + m.packed_size > a.size()) return Zip_status::truncated;
    const uint8_t* in = a.data() + data;

    bool decoded = false;
    switch (m.method) {
    case 0:
        if (m.packed_size != m.size) return Zip_status::damaged;
        out.assign(in, in + m.size);
        decoded = true;
        break;
    case 1: decoded = unshrink(in, m.packed_size, m.size, out); break;
    case 2:
    case 3:
    case 4:
    case 5: decoded = unreduce(in, m.packed_size, m.method - 1, m.size, out); break;
    case 6:
        decoded =
            explode(in, m.packed_size, m.flags & flag_8k_window, m.flags & flag_literal_tree, m.size, out);
        break;
    case 8: decoded = inflate_raw(in, m.packed_size, m.size, out); break;
    default: return Zip_status::unsupported;
    }
    if (!decoded || out.size() != m.size) {
        out.clear();
        return Zip_status::damaged;
    }
    const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
    if (crc != m.crc) {
        out.clear();
        return Zip_status::bad_crc;
    }
    return Zip_status::ok;
}

std::string method_name(const Zip_member& m)
{
    switch (m.method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5: return "Reduced" + std::to_string(m.method - 1);
    case 6: return "Imploded";
    case 8: return "Deflated";
    default: return "Unknown";
    }
}

bool is_regular_file(const Zip_member& m)
{
    if (!m.name.empty() && m.name.back() == '/') return false;
    if ((m.made_by >> 8) == 3) {
        const uint32_t type = (m.external_attributes >> 16) & unix_type_mask;
        return type == 0 || type == unix_regular;
    }
    // DOS attributes: directory (10h) or volume label (08h).
    return (m.external_attributes & 0x18) == 0;
}

std::string safe_file_name(const std::string& name)
{
    if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return "";
    std::size_t from = 0;
    std::string last;
    while (from <= name.size()) {
        std::size_t slash = name.find('/', from);
        std::string part = name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part == "..") return "";
        for (char c : part)
            if (static_cast<unsigned char>(c) < 32) return "";
        if (!part.empty() && part != ".") last = part;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    // The DOS rule may shorten a name to "." or "..", which name no file.
    last = dos_file_name(last);
    return last == "." || last == ".." ? "" : last;
}
