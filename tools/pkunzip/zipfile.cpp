// Reading the ZIP container: the end record, the central directory and the
// local headers; stored and deflated data through zlib, the older methods
// through our own decoders.
#include "tools/pkunzip/zipfile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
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

static uint16_t get16(const uint8_t* a) { return static_cast<uint16_t>(a[0] | a[1] << 8); }

static uint32_t get32(const uint8_t* a)
{
    return static_cast<uint32_t>(a[0]) | static_cast<uint32_t>(a[1]) << 8 |
           static_cast<uint32_t>(a[2]) << 16 | static_cast<uint32_t>(a[3]) << 24;
}

static bool read32_at(const Zip_source& a, uint64_t at, uint32_t& value)
{
    uint8_t b[4];
    if (!read_at(a, at, b, 4)) return false;
    value = get32(b);
    return true;
}

namespace {
// The archive read front to back through one block: the central directory
// without holding all of it, and the local headers in the order they lie.
struct Block_reader {
    const Zip_source& source;
    std::vector<uint8_t> block = std::vector<uint8_t>(64 << 10);
    uint64_t base = 0;
    std::size_t length = 0;

    // `count` bytes at `at`; false when the archive does not have them.
    bool read(uint64_t at, void* into, std::size_t count)
    {
        auto* to = static_cast<uint8_t*>(into);
        while (count > 0) {
            if (at < base || at >= base + length) {
                if (at >= source.size) return false;
                base = at;
                length = static_cast<std::size_t>(std::min<uint64_t>(block.size(), source.size - at));
                if (!read_at(source, base, block.data(), length)) {
                    length = 0;
                    return false;
                }
            }
            const std::size_t take =
                std::min<std::size_t>(count, static_cast<std::size_t>(base + length - at));
            std::memcpy(to, block.data() + (at - base), take);
            to += take;
            at += take;
            count -= take;
        }
        return true;
    }
};
}  // namespace

// Offset of the end record, searched back over the longest comment; false when none.
static bool find_end_record(const Zip_source& a, uint64_t& end)
{
    if (a.size < end_record_size) return false;
    const uint64_t lowest = a.size > end_record_size + 0xFFFF ? a.size - end_record_size - 0xFFFF : 0;
    std::vector<uint8_t> tail(static_cast<std::size_t>(a.size - lowest));
    if (!read_at(a, lowest, tail.data(), tail.size())) return false;
    for (std::size_t at = tail.size() - end_record_size + 1; at-- > 0;)
        if (get32(tail.data() + at) == end_signature) {
            end = lowest + at;
            return true;
        }
    return false;
}

// Whether a member's local header and data reach into another's or into
// the directory: many entries over one deflated stream would write its
// output again and again from a small archive. Members whose local header
// cannot be read are left to unpack_member to refuse.
static bool overlapping(const Zip_source& a, const std::vector<Zip_member>& members,
                        uint64_t directory_offset)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    ranges.reserve(members.size());
    for (const Zip_member& m : members) ranges.emplace_back(m.local_offset, m.packed_size);
    // In the order they lie, so the local headers come through one block.
    std::sort(ranges.begin(), ranges.end());
    Block_reader reader{a};
    std::size_t kept = 0;
    for (const auto& [local, packed_size] : ranges) {
        uint8_t header[local_header_size];
        if (local + local_header_size > a.size || !reader.read(local, header, sizeof header) ||
            get32(header) != local_signature)
            continue;
        const uint64_t end =
            local + local_header_size + get16(header + 26) + get16(header + 28) + packed_size;
        if (end > directory_offset) return true;
        ranges[kept++] = {local, end};
    }
    for (std::size_t i = 1; i < kept; ++i)
        if (ranges[i].first < ranges[i - 1].second) return true;
    return false;
}

Zip_status read_directory(const Zip_source& a, std::vector<Zip_member>& members)
{
    members.clear();
    uint64_t end = 0;
    if (!find_end_record(a, end)) {
        // Members there but no directory: the end of the archive is missing.
        uint32_t first = 0;
        return read32_at(a, 0, first) && first == local_signature ? Zip_status::truncated
                                                                  : Zip_status::not_zip;
    }
    uint8_t record[end_record_size];
    if (!read_at(a, end, record, sizeof record)) return Zip_status::truncated;
    const uint16_t count = get16(record + 10);
    const uint32_t directory_size = get32(record + 12);
    const uint32_t directory_offset = get32(record + 16);
    // All ones ask for the zip64 end record, which a locator just before
    // names; without one, 65535 members are just that many.
    uint32_t locator = 0;
    const bool zip64_locator = end >= zip64_locator_size && read32_at(a, end - zip64_locator_size, locator) &&
                               locator == zip64_signature;
    if (zip64_locator && (count == 0xFFFF || directory_offset == 0xFFFFFFFF || directory_size == 0xFFFFFFFF))
        return Zip_status::zip64;
    if (static_cast<uint64_t>(directory_offset) + directory_size > end) return Zip_status::truncated;

    Block_reader reader{a};
    members.reserve(count);
    uint64_t at = directory_offset;
    std::size_t held = 0;  // bytes of names held
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t h[central_header_size];
        if (at + central_header_size > end) return Zip_status::truncated;
        if (!reader.read(at, h, sizeof h)) return Zip_status::truncated;
        if (get32(h) != central_signature) return Zip_status::damaged;
        Zip_member m;
        m.made_by = get16(h + 4);
        m.flags = get16(h + 8);
        m.method = get16(h + 10);
        m.dos_time = get16(h + 12);
        m.dos_date = get16(h + 14);
        m.crc = get32(h + 16);
        m.packed_size = get32(h + 20);
        m.size = get32(h + 24);
        const uint16_t name_length = get16(h + 28);
        const uint16_t extra_length = get16(h + 30);
        const uint16_t comment_length = get16(h + 32);
        m.external_attributes = get32(h + 38);
        m.local_offset = get32(h + 42);
        const uint64_t next = at + central_header_size + name_length + extra_length + comment_length;
        if (next > end) return Zip_status::truncated;
        m.name_offset = at + central_header_size;
        m.name_length = name_length;
        m.name_held = name_length <= held_name_max && held + name_length <= held_names_budget;
        if (m.name_held) {
            m.name.resize(name_length);
            if (!reader.read(m.name_offset, m.name.data(), name_length)) return Zip_status::truncated;
            for (char& c : m.name)
                if (c == '\\') c = '/';
            held += name_length;
            if (name_length > 0) m.name_last = m.name.back();
        } else {
            // Only its last byte now: whether it names a folder.
            if (!reader.read(m.name_offset + name_length - 1, &m.name_last, 1)) return Zip_status::truncated;
            if (m.name_last == '\\') m.name_last = '/';
        }
        members.push_back(std::move(m));
        at = next;
    }
    // A directory that goes on past the count: the count has wrapped (more
    // than 65535 members written without zip64).
    uint8_t more[4];
    if (at + 4 <= static_cast<uint64_t>(directory_offset) + directory_size && at + 4 <= end &&
        reader.read(at, more, 4) && get32(more) == central_signature)
        return Zip_status::too_many;
    return overlapping(a, members, directory_offset) ? Zip_status::overlap : Zip_status::ok;
}

// Deflate through zlib, a block of input and of output at a time.
static bool inflate_blocks(Packed_input& in, Unpacked_output& out)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    bool whole = false;
    while (!out.stopped) {
        if (z.avail_in == 0 && refill(in)) {
            z.next_in = const_cast<Bytef*>(in.next);
            z.avail_in = static_cast<uInt>(in.end - in.next);
            in.next = in.end;
        }
        // At most one byte past the member's size, so a longer stream shows.
        const uint64_t room = std::min<uint64_t>(out.buffer.size() - out.at, out.size - out.total + 1);
        z.next_out = out.buffer.data() + out.at;
        z.avail_out = static_cast<uInt>(room);
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = static_cast<std::size_t>(room - z.avail_out);
        out.at += produced;
        out.total += produced;
        if (out.total > out.size) break;
        if (result == Z_STREAM_END) {
            whole = out.total == out.size;
            break;
        }
        if (result != Z_OK) break;  // malformed, or the data end first
        if (out.at == out.buffer.size()) flush_block(out);
    }
    inflateEnd(&z);
    return whole;
}

Zip_status unpack_member(const Zip_source& a, const Zip_member& m, const Zip_sink& sink)
{
    if (m.flags & flag_encrypted) return Zip_status::encrypted;
    if (m.size == 0xFFFFFFFF || m.packed_size == 0xFFFFFFFF || m.local_offset == 0xFFFFFFFF)
        return Zip_status::zip64;
    if (m.size > max_member_size) return Zip_status::too_large;
    const uint64_t local = m.local_offset;
    uint8_t header[local_header_size];
    if (local + local_header_size > a.size || !read_at(a, local, header, sizeof header))
        return Zip_status::truncated;
    if (get32(header) != local_signature) return Zip_status::damaged;
    const uint64_t data = local + local_header_size + get16(header + 26) + get16(header + 28);
    if (data + m.packed_size > a.size) return Zip_status::truncated;
    if (m.method == 7 || m.method > 8) return Zip_status::unsupported;

    Packed_input in = packed_input(a, data, m.packed_size);
    const std::size_t history = m.method == 6                    ? implode_history
                                : m.method >= 2 && m.method <= 5 ? reduce_history
                                                                 : 0;
    Unpacked_output out = unpacked_output(m.size, history, sink);
    bool decoded = false;
    switch (m.method) {
    case 0:
        if (m.packed_size != m.size) return Zip_status::damaged;
        while (refill(in)) put_bytes(out, in.next, static_cast<std::size_t>(in.end - in.next));
        decoded = !in.failed;
        break;
    case 1: decoded = unshrink(in, m.packed_size, out); break;
    case 2:
    case 3:
    case 4:
    case 5: decoded = unreduce(in, m.packed_size, m.method - 1, out); break;
    case 6:
        decoded = explode(in, m.packed_size, m.flags & flag_8k_window, m.flags & flag_literal_tree, out);
        break;
    default: decoded = inflate_blocks(in, out); break;
    }
    if (decoded) finish(out);
    if (out.stopped) return Zip_status::stopped;
    if (!decoded || in.failed || out.total != m.size) return Zip_status::damaged;
    return out.crc == m.crc ? Zip_status::ok : Zip_status::bad_crc;
}

Zip_status read_directory(const std::vector<uint8_t>& archive, std::vector<Zip_member>& members)
{
    const Zip_source source{-1, archive.data(), archive.size()};
    return read_directory(source, members);
}

Zip_status unpack_member(const std::vector<uint8_t>& archive, const Zip_member& m, std::vector<uint8_t>& out)
{
    out.clear();
    const Zip_source source{-1, archive.data(), archive.size()};
    const Zip_status status = unpack_member(source, m, [&out](const uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
    if (status != Zip_status::ok) out.clear();
    return status;
}

bool member_name(const Zip_source& a, const Zip_member& m, std::string& name)
{
    if (m.name_held) {
        name = m.name;
        return true;
    }
    name.resize(m.name_length);
    if (!read_at(a, m.name_offset, name.data(), name.size())) {
        name.clear();
        return false;
    }
    for (char& c : name)
        if (c == '\\') c = '/';
    return true;
}

// The last part of `tail`, the end of a name; `whole` when it is all of it.
static std::string last_part_of(std::string tail, bool whole, std::size_t limit)
{
    for (char& c : tail)
        if (c == '\\') c = '/';
    while (!tail.empty() && tail.back() == '/') tail.pop_back();
    const std::size_t slash = tail.rfind('/');
    // No folder in what was read of a longer name: its last part is longer still.
    if (slash == std::string::npos && !whole) return "";
    std::string part = slash == std::string::npos ? tail : tail.substr(slash + 1);
    return part.size() <= limit ? part : "";
}

bool member_last_part(const Zip_source& a, const Zip_member& m, std::size_t limit, std::string& part)
{
    part.clear();
    if (m.name_held) {
        part = last_part_of(m.name, true, limit);
        return true;
    }
    // The part, its slash, and as many closing slashes again: a name ending
    // in more of them than that names a folder, never a member's file.
    const std::size_t count = std::min<std::size_t>(m.name_length, 2 * limit + 2);
    std::string tail(count, '\0');
    if (!read_at(a, m.name_offset + m.name_length - count, tail.data(), count)) return false;
    part = last_part_of(std::move(tail), count == m.name_length, limit);
    return true;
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
    if (m.name_last == '/') return false;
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
