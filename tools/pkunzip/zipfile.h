// A ZIP archive read where it lies: its end record, its central directory
// and each member's local header, and the member data decoded block by
// block and checked against them. Every size and offset is checked against
// the archive's own length before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pkunzip/streams.h"

// A member's record. Its name is held here only when it is short (every
// real archive's are) and while the names held stay within a budget; a
// longer one is read from the archive when it is needed (member_name), so
// a directory of 65535 names of 64 KiB costs no more than one of short ones.
struct Zip_member {
    std::string name;          // as stored, '\' taken as '/', when name_held
    uint64_t name_offset = 0;  // where the name lies in the archive
    uint16_t name_length = 0;
    bool name_held = true;
    char name_last = 0;  // the name's last byte ('/' for a folder), 0 when empty
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t dos_time = 0, dos_date = 0;
    uint32_t crc = 0;
    uint32_t packed_size = 0, size = 0;
    uint32_t local_offset = 0;
    uint16_t made_by = 0;  // high byte: the system that packed it (3 = Unix)
    uint32_t external_attributes = 0;
};

enum class Zip_status {
    ok,
    not_zip,    // no ZIP signature anywhere
    truncated,  // the archive ends before its directory or data do
    damaged,    // the directory contradicts itself or the data are malformed
    bad_crc,
    unsupported,  // a method this tool does not take
    encrypted,
    zip64,     // sizes or a directory in the zip64 form of later years
    too_many,  // more members than the end record's count can say
    overlap,   // members whose data overlap another's or the directory (a zip bomb)
    too_large,
    stopped,  // the sink refused a block (a write failed)
};

// Names up to this long are held in the records, up to this much in all.
constexpr std::size_t held_name_max = 255;
constexpr std::size_t held_names_budget = 4u << 20;

// A member's uncompressed size is taken up to this; larger ones are refused.
constexpr uint32_t max_member_size = 256u << 20;

// Reads the central directory of `archive` into `members`, a block at a
// time, keeping only each member's record.
Zip_status read_directory(const Zip_source& archive, std::vector<Zip_member>& members);

// Decodes the member into `sink` a block at a time and checks its size and
// CRC: ok only when both are right, so whatever the sink took is to be
// thrown away otherwise.
Zip_status unpack_member(const Zip_source& archive, const Zip_member& member, const Zip_sink& sink);

// The same over an archive in memory, and the member's bytes whole (empty
// unless they are right).
Zip_status read_directory(const std::vector<uint8_t>& archive, std::vector<Zip_member>& members);
Zip_status unpack_member(const std::vector<uint8_t>& archive, const Zip_member& member,
                         std::vector<uint8_t>& out);

// The member's whole name ('\' taken as '/'): the one held, else read from
// the archive; false when the archive cannot be read there.
bool member_name(const Zip_source& archive, const Zip_member& member, std::string& name);

// The name's last part (without its folders and a folder's closing '/'),
// read from the name's end alone when the name is not held; "" when that
// part is longer than `limit` bytes or empty. False when the archive cannot
// be read there.
bool member_last_part(const Zip_source& archive, const Zip_member& member, std::size_t limit,
                      std::string& part);

// A short name of the method for the listing ("Stored", "Shrunk", "Reduced3", ...).
std::string method_name(const Zip_member& member);
// A Unix symbolic link, a directory or another kind of entry that is no
// regular file.
bool is_regular_file(const Zip_member& member);
// The name's last part, or "" when the name climbs out of its folder, is
// absolute or names a drive.
std::string safe_file_name(const std::string& name);
