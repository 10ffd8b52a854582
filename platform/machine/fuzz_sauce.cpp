// libFuzzer target: the SAUCE reader on any bytes, as a whole file in
// memory and as a file read where it lies. A record is found exactly when
// the last 128 bytes begin "SAUCE00"; its texts fit their fields and hold
// no control byte (they reach a terminal's title); the file reader agrees
// with the one in memory and leaves the file's offset where it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/sauce.h"

static void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_sauce: %s\n", what);
    std::abort();
}

// Field lengths of the record (title, author, group, date).
static void check_text(const std::string& text, std::size_t field)
{
    if (text.size() > field) fail("a text longer than its field");
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F) fail("a control byte in a text");
    }
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) fail("a text not trimmed");
}

static bool same(const std::optional<Sauce>& a, const std::optional<Sauce>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->title == b->title && a->author == b->author && a->group == b->group && a->date == b->date &&
           a->file_size == b->file_size && a->data_type == b->data_type && a->file_type == b->file_type &&
           std::memcmp(a->tinfo, b->tinfo, sizeof a->tinfo) == 0 && a->comments == b->comments &&
           a->flags == b->flags;
}

static void check(const uint8_t* bytes, std::size_t size, int fd)
{
    const std::optional<Sauce> s = sauce_parse(bytes, size);
    const bool marked =
        size >= sauce_record_size && std::memcmp(bytes + size - sauce_record_size, "SAUCE00", 7) == 0;
    if (s.has_value() != marked) fail("a record found or missed against its mark");
    if (s) {
        const uint8_t* r = bytes + size - sauce_record_size;
        check_text(s->title, 35);
        check_text(s->author, 20);
        check_text(s->group, 20);
        check_text(s->date, 8);
        if (s->data_type != r[94] || s->file_type != r[95] || s->comments != r[104] || s->flags != r[105])
            fail("a byte field read from the wrong place");
        if (s->file_size != (r[90] | r[91] << 8 | r[92] << 16 | static_cast<uint32_t>(r[93]) << 24))
            fail("the size read wrongly");
        const int columns = sauce_columns(*s);
        if (columns != (sauce_is_text_stream(*s) ? s->tinfo[0] : 0))
            fail("a width for data that is no text stream");
        if (sauce_ice_colours(*s) && !(s->flags & 1)) fail("iCE colours without their flag");
        if (sauce_is_text_stream(*s) && !sauce_is_text_art(*s)) fail("a text stream that is not text art");
    }
    if (fd < 0) return;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size)) return;
    const off_t at = static_cast<off_t>(size / 2);
    if (lseek(fd, at, SEEK_SET) != at) return;
    if (!same(sauce_of_file(fd), s)) fail("the file reader and the one in memory disagree");
    if (lseek(fd, 0, SEEK_CUR) != at) fail("the file's offset moved");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("fuzz_sauce", 0);
    // The bytes as they are: a record only when they happen to end in one.
    check(data, size, fd);
    // And as a file that ends in a record: "SAUCE00", then the first 121
    // bytes for its fields, after the rest as the file's body.
    const std::size_t fields = size < sauce_record_size - 7 ? size : sauce_record_size - 7;
    std::vector<uint8_t> file(data + fields, data + size);
    file.insert(file.end(), {'S', 'A', 'U', 'C', 'E', '0', '0'});
    file.insert(file.end(), data, data + fields);
    file.resize(size - fields + sauce_record_size, 0);
    check(file.data(), file.size(), fd);
    return 0;
}
