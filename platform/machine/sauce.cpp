// The SAUCE record's fields, and the machine's credits written and read
// as a sequence lock across processes.
#include "platform/machine/sauce.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/machine/cp437.h"
#include "platform/machine/relaxed.h"
#include "platform/machine/sauce_text.h"
#include "platform/machine/seqlock.h"

namespace {
// Where each field lies in the 128 bytes.
constexpr std::size_t at_version = 5, at_title = 7, at_author = 42, at_group = 62, at_date = 82;
constexpr std::size_t at_file_size = 90, at_data_type = 94, at_file_type = 95, at_tinfo = 96;
constexpr std::size_t at_comments = 104, at_flags = 105;
constexpr uint8_t file_type_ansimation = 2;
}  // namespace

static std::string field(const uint8_t* bytes, std::size_t size) { return sauce_text(bytes, size); }

static uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::optional<Sauce> sauce_parse(const uint8_t* bytes, std::size_t size)
{
    if (size < sauce_record_size) return std::nullopt;
    const uint8_t* r = bytes + size - sauce_record_size;
    if (std::memcmp(r, "SAUCE", 5) != 0 || std::memcmp(r + at_version, "00", 2) != 0) return std::nullopt;
    Sauce s;
    s.title = field(r + at_title, credits_title_chars);
    s.author = field(r + at_author, credits_name_chars);
    s.group = field(r + at_group, credits_name_chars);
    s.date = field(r + at_date, 8);
    s.file_size = static_cast<uint32_t>(word_at(r + at_file_size)) |
                  static_cast<uint32_t>(word_at(r + at_file_size + 2)) << 16;
    s.data_type = r[at_data_type];
    s.file_type = r[at_file_type];
    for (int i = 0; i < 4; ++i) s.tinfo[i] = word_at(r + at_tinfo + 2 * i);
    s.comments = r[at_comments];
    s.flags = r[at_flags];
    return s;
}

std::optional<Sauce> sauce_of_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sauce_record_size))
        return std::nullopt;
    uint8_t record[sauce_record_size];
    const off_t at = st.st_size - static_cast<off_t>(sauce_record_size);
    std::size_t got = 0;
    while (got < sizeof record) {
        const ssize_t n = pread(fd, record + got, sizeof record - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return sauce_parse(record, sizeof record);
}

bool sauce_is_text_stream(const Sauce& s)
{
    return s.data_type == sauce_character && s.file_type <= file_type_ansimation;
}

int sauce_columns(const Sauce& s) { return sauce_is_text_stream(s) ? s.tinfo[0] : 0; }

bool sauce_ice_colours(const Sauce& s)
{
    return (sauce_is_text_stream(s) || s.data_type == sauce_binary_text) && (s.flags & 1) != 0;
}

bool sauce_is_text_art(const Sauce& s)
{
    return s.data_type == sauce_none || s.data_type == sauce_character || s.data_type == sauce_binary_text ||
           s.data_type == sauce_xbin;
}

// --- The machine's credits ----------------------------------------------------------

// The fields' bytes are read and written as relaxed atomics: the host may
// look while a program writes, and a torn copy is caught by the serial.

static void put_field(char* field, std::size_t size, const std::string& text)
{
    for (std::size_t i = 0; i < size; ++i)
        relaxed_store(&field[i], i + 1 < size && i < text.size() ? text[i] : '\0');
}

// Programs write in turn (a child and its parent may both open a file); one
// killed in the middle left its write under way, and the next takes it over.
static void write_credits(Machine& m, const std::string& title, const std::string& author,
                          const std::string& group, uint64_t owner)
{
    const uint32_t under_way = seqlock_write_begin(m.credits.serial);
    put_field(m.credits.text.title, sizeof m.credits.text.title, title);
    put_field(m.credits.text.author, sizeof m.credits.text.author, author);
    put_field(m.credits.text.group, sizeof m.credits.text.group, group);
    m.credits.owner.store(owner, std::memory_order_relaxed);
    seqlock_write_end(m.credits.serial, under_way);
}

void credits_set(Machine& m, const Sauce& s, uint64_t owner)
{
    write_credits(m, s.title, s.author, s.group, owner);
}

void credits_release(Machine& m, uint64_t owner)
{
    if (owner != 0 && m.credits.owner.load(std::memory_order_relaxed) == owner)
        write_credits(m, "", "", "", 0);
}

void credits_clear(Machine& m)
{
    if (m.credits.owner.load(std::memory_order_relaxed) != 0) write_credits(m, "", "", "", 0);
}

static void get_field(const char* field, std::size_t size, char* out)
{
    for (std::size_t i = 0; i < size; ++i) out[i] = relaxed_load(&field[i]);
    out[size - 1] = '\0';
}

// One look, never a wait: the host looks again at its next frame.
bool credits_read(const Machine& m, Credits& out, uint32_t& serial)
{
    return seqlock_try_read(
        m.credits.serial,
        [&] {
            get_field(m.credits.text.title, sizeof out.title, out.title);
            get_field(m.credits.text.author, sizeof out.author, out.author);
            get_field(m.credits.text.group, sizeof out.group, out.group);
        },
        serial);
}

// Code page 437 as UTF-8, control bytes left out (the block is written by
// any program; it holds none from this module, but the host trusts no one).
static std::string utf8_field(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c >= 0x20 && c != 0x7F) out += cp437_utf8(c);
    }
    return out;
}

std::string credits_line(const Credits& c)
{
    std::string line = utf8_field(c.title);
    const std::string author = utf8_field(c.author), group = utf8_field(c.group);
    if (!author.empty()) line += (line.empty() ? "by " : " by ") + author;
    if (!group.empty()) line += line.empty() ? group : " / " + group;
    return line;
}

bool credits_changed(const Machine& m, uint32_t& serial, std::string& line)
{
    if (m.credits.serial.load(std::memory_order_acquire) == serial) return false;
    Credits c{};
    uint32_t now = 0;
    if (!credits_read(m, c, now)) return false;
    serial = now;
    line = credits_line(c);
    return true;
}
