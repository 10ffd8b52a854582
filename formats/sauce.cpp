// The SAUCE record and its comment block, read from the end of a file.
#include "formats/sauce.h"

#include <cstring>

#include "platform/machine/sauce_text.h"

namespace {

// Finds a SAUCE record by working backwards from the end of the file: first the fixed-size record,
// then the comment block before it, then a 1Ah. Each part found lowers `end`, and what remains is
// the size of the file's own data. The other functions only interpret the stored fields, so they
// need a record that sauce_read has filled.
constexpr std::size_t record_size = 128;
constexpr std::size_t comment_size = 64;
constexpr std::size_t comment_id_size = 5;

enum : uint8_t { type_character = 1, type_binary_text = 5, type_xbin = 6 };

// Builds the number byte by byte, low byte first, so it depends neither on alignment nor on the
// machine's byte order.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t u32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Character data whose TInfo1-2 are its width and lines: ASCII, ANSi,
// ANSiMation, PCBoard, Avatar, TundraDraw.
bool character_sized(const Sauce_record& s)
{
    const uint8_t t = s.file_type;
    // Left out are 3, 6 and 7, which sauce_type_name calls RIP script, HTML and Source; their
    // TInfo values are not taken as a size.
    return t <= 2 || t == 4 || t == 5 || t == 8;
}

}  // namespace

std::optional<Sauce_record> sauce_read(const uint8_t* bytes, std::size_t size,
                                       std::vector<std::string>& warnings)
{
    // The size test must come first: the subtraction below would otherwise point before the
    // buffer.
    if (!bytes || size < record_size) return std::nullopt;
    const uint8_t* r = bytes + size - record_size;
    if (std::memcmp(r, "SAUCE00", 7) != 0) return std::nullopt;
    Sauce_record s;
    s.title = sauce_text(r + 7, 35);
    s.author = sauce_text(r + 42, 20);
    s.group = sauce_text(r + 62, 20);
    s.date = sauce_text(r + 82, 8);
    s.file_size = u32(r + 90);
    s.data_type = r[94];
    s.file_type = r[95];
    for (int i = 0; i < 4; ++i) s.tinfo[i] = u16(r + 96 + i * 2);
    s.comment_lines = r[104];
    s.flags = r[105];
    s.font_name = sauce_text(r + 106, 22);

    // In a 1000-byte file with two comment lines the record starts at 872 and the block takes 5 +
    // 128 = 133 bytes, so `end` drops to 739; a 1Ah at 738 makes the data size 738.
    std::size_t end = size - record_size;
    if (s.comment_lines > 0) {
        const std::size_t block = comment_id_size + comment_size * s.comment_lines;
        // The length is compared first because end - block is unsigned and would wrap for a count
        // larger than the file can hold.
        if (block <= end && std::memcmp(bytes + end - block, "COMNT", comment_id_size) == 0) {
            const uint8_t* line = bytes + end - block + comment_id_size;
            for (int i = 0; i < s.comment_lines; ++i, line += comment_size)
                s.comments.push_back(sauce_text(line, comment_size, true));
            end -= block;
        } else {
            // `end` stays at the start of the record here, so the bytes where the block was
            // expected count as data.
            warnings.push_back("the SAUCE record names " + std::to_string(s.comment_lines) +
                               " comment lines, but no COMNT block is there");
        }
    }
    // The 1Ah that ends the data proper, when the file has one.
    if (end > 0 && bytes[end - 1] == 0x1A) --end;
    s.data_size = end;
    return s;
}

bool sauce_ice(const Sauce_record& s) { return s.flags & 1; }

Sauce_spacing sauce_spacing(const Sauce_record& s)
{
    // Bits 1 and 2 hold the spacing; 0 and 3 both mean none. Flags 05h give ice colours and
    // nine-dot spacing.
    switch ((s.flags >> 1) & 3) {
    case 1: return Sauce_spacing::eight;
    case 2: return Sauce_spacing::nine;
    default: return Sauce_spacing::none;
    }
}

Sauce_aspect sauce_aspect(const Sauce_record& s)
{
    switch ((s.flags >> 3) & 3) {
    case 1: return Sauce_aspect::legacy;
    case 2: return Sauce_aspect::square;
    default: return Sauce_aspect::none;
    }
}

int sauce_width(const Sauce_record& s)
{
    switch (s.data_type) {
    case type_character: return character_sized(s) ? s.tinfo[0] : 0;
    // File type holds half the width here, so 80 means 160 columns, and only even widths up to 510
    // can be expressed.
    case type_binary_text: return s.file_type * 2;
    case type_xbin: return s.tinfo[0];
    default: return 0;
    }
}

int sauce_height(const Sauce_record& s)
{
    if (s.data_type == type_xbin) return s.tinfo[1];
    if (s.data_type == type_character) return character_sized(s) ? s.tinfo[1] : 0;
    return 0;
}

std::string sauce_type_name(const Sauce_record& s)
{
    static const char* const data_types[] = {"None",       "Character", "Bitmap",  "Vector",    "Audio",
                                             "BinaryText", "XBin",      "Archive", "Executable"};
    static const char* const character_types[] = {"ASCII",  "ANSi", "ANSiMation", "RIP script", "PCBoard",
                                                  "Avatar", "HTML", "Source",     "TundraDraw"};
    // The type byte comes straight from the file, so it is checked against the table before it is
    // used as an index.
    if (s.data_type >= sizeof data_types / sizeof *data_types)
        return "unknown (" + std::to_string(s.data_type) + ")";
    // Character data gets its file type by name, BinaryText, XBin and None stand alone, and the
    // rest get the bare number, as in "Bitmap/3".
    std::string name = data_types[s.data_type];
    if (s.data_type == type_character)
        name += "/" + (s.file_type < sizeof character_types / sizeof *character_types
                           ? std::string(character_types[s.file_type])
                           : "unknown (" + std::to_string(s.file_type) + ")");
    else if (s.data_type != type_binary_text && s.data_type != type_xbin && s.data_type != 0)
        name += "/" + std::to_string(s.file_type);
    return name;
}
