// The catalogue: files read whole (a pack's pieces are small), classified by
// name and content, the record read once, sorted as art sites list a pack.
#include "tools/gallery/catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/fonts.h"
#include "platform/machine/utf8.h"
#include "tools/pkunzip/zipfile.h"

namespace {

// Tracker songs the viewer's player takes, by extension.
const char* const module_extensions[] = {".MOD", ".S3M", ".XM", ".IT", ".MTM", ".669", ".STM"};
// Extensions of art and text, beside any file a record or a signature marks.
const char* const art_extensions[] = {".ANS", ".ASC", ".NFO", ".DIZ", ".TXT", ".XB",  ".BIN", ".ADF",
                                      ".IDF", ".PCB", ".TND", ".ICE", ".LIT", ".DRK", ".CIA", ".MEM"};

bool ends_with_case_blind(const std::string& s, const char* tail)
{
    // The length test keeps the pointer inside the string. A name that consists of the extension
    // alone, such as ".ANS", also matches.
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte tells how many continuation bytes follow. C3h asks for one; 82h, a letter
        // in code page 437, is no valid first byte and gives -1, so such a name is read as code
        // page 437.
        const int more = c < 0x80             ? 0
                         : (c & 0xE0) == 0xC0 ? 1
                         : (c & 0xF0) == 0xE0 ? 2
                         : (c & 0xF8) == 0xF0 ? 3
                                              : -1;
        // C0h and C1h could only encode ASCII in two bytes and are refused. The last test catches
        // a sequence cut off by the end of the string, before the loop below reads past it.
        if (more < 0 || (more == 1 && c < 0xC2) || i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// A name as the host or the archive gives it: UTF-8 when it is, else the
// code page 437 of the archives of the time.
std::string name_text(const std::string& raw)
{
    if (valid_utf8(raw)) return raw;
    return cp437_text(raw);
}

bool has_control_bytes(const std::string& s)
{
    // The bytes are taken as unsigned; as signed characters those from 80h up would be negative
    // and count as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Goes by the extension alone. catalog_add asks this before anything else, so a file named as a
// module is never examined as art.
bool is_module_name(const std::string& name)
{
    for (const char* e : module_extensions)
        if (ends_with_case_blind(name, e)) return true;
    return false;
}

bool is_info_name(const std::string& name)
{
    // Only the exact name FILE_ID.DIZ counts; any other .DIZ file is listed as art.
    return strcasecmp(name.c_str(), "FILE_ID.DIZ") == 0 || ends_with_case_blind(name, ".NFO");
}

bool is_art_name(const std::string& name)
{
    for (const char* e : art_extensions)
        if (ends_with_case_blind(name, e)) return true;
    return false;
}

// Whether attribute bit 7 blinks in raw (character, attribute) pairs.
bool pairs_blink(const std::vector<std::uint8_t>& bytes, std::size_t size)
{
    // Attributes sit at the odd offsets. The size passed in leaves out a SAUCE record, whose bytes
    // could otherwise look like blinking cells.
    for (std::size_t i = 1; i < size; i += 2)
        if (bytes[i] & 0x80) return true;
    return false;
}

int info_rank(const Piece& p)
{
    if (strcasecmp(p.name.c_str(), "FILE_ID.DIZ") == 0) return 0;
    return p.kind == Piece_kind::info ? 1 : 2;
}

// Names that differ only in case are put in byte order, so "A.ANS" always comes before "a.ans" and
// the order never depends on how the files were found.
bool name_before(const std::string& a, const std::string& b)
{
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// The comparison is exact, so names that differ only in case can both be listed. Names in the list
// of others count as taken too, including members that were too large to load.
bool name_taken(const Catalog& c, const std::string& name)
{
    for (const Piece& p : c.pieces)
        if (p.name == name) return true;
    for (const Module& m : c.modules)
        if (m.name == name) return true;
    return std::find(c.others.begin(), c.others.end(), name) != c.others.end();
}

// The texts serve both as the reason an archive cannot be opened and inside a note about one
// member, so they must read well after "name: ". The return after the switch covers values outside
// the enumeration.
const char* zip_status_text(Zip_status s)
{
    switch (s) {
    case Zip_status::ok: return "ok";
    case Zip_status::not_zip: return "not a ZIP archive";
    case Zip_status::truncated: return "the archive is cut short";
    case Zip_status::damaged: return "the archive is damaged";
    case Zip_status::bad_crc: return "its data fail their CRC";
    case Zip_status::unsupported: return "a method not taken";
    case Zip_status::encrypted: return "encrypted";
    case Zip_status::zip64: return "a zip64 archive, not taken";
    case Zip_status::too_many: return "more members than its directory can say";
    case Zip_status::overlap: return "members overlap each other";
    case Zip_status::too_large: return "too large";
    case Zip_status::stopped: return "stopped";
    }
    return "unreadable";
}

// Counted afresh on each call. Files in the list of others keep no bytes and so use up none of the
// catalogue's limit.
std::uint64_t bytes_held(const Catalog& c)
{
    std::uint64_t n = 0;
    for (const Piece& p : c.pieces) n += p.bytes.size();
    for (const Module& m : c.modules) n += m.bytes.size();
    return n;
}

std::string base_title(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name. "/packs/demo.zip/" becomes "demo", while a file called just ".zip" keeps its name.
    std::string base = p.substr(p.find_last_of('/') + 1);
    if (ends_with_case_blind(base, ".zip") && base.size() > 4) base.resize(base.size() - 4);
    return name_text(base);
}

// A regular file read whole, never through a link; false with `why`.
bool read_regular(int dir, const char* name, std::vector<std::uint8_t>& out, std::string& why)
{
    // The caller has checked the type already, but the name may have changed hands since.
    // O_NOFOLLOW refuses a link put in its place, and O_NONBLOCK keeps the open from waiting on a
    // pipe.
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asks about the file actually opened, not about whatever the name stands for by now.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    // A read may return less than asked for, so it is repeated until the size reported by fstat is
    // filled or nothing more comes.
    while (at < out.size()) {
        const ssize_t n = read(fd, out.data() + at, out.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    // A file that shrank in the meantime is cut to the bytes really read, with no tail of zeros.
    out.resize(at);
    close(fd);
    return true;
}

bool open_folder(const std::string& path, Catalog& c, std::string& why)
{
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Once fdopendir succeeds the stream owns the descriptor, which stays usable for the calls
    // below. Only when it fails must the descriptor be closed by hand, after errno has been turned
    // into text.
    DIR* d = dir >= 0 ? fdopendir(dir) : nullptr;
    if (!d) {
        why = std::strerror(errno);
        if (dir >= 0) close(dir);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    // readdir's order is not fixed. Sorting makes the notes, and the choice of files that fit
    // under the total limit, the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& raw : names) {
        struct stat st {};
        // Looks at the entry itself, so a link is seen as a link and not as its target. An entry
        // that cannot be examined, for instance because it has just vanished, is passed over
        // without a note.
        if (fstatat(dir, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string name = name_text(raw);
        if (S_ISLNK(st.st_mode)) {
            c.notes.push_back(name + ": a link, left out");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            c.notes.push_back(name + ": a folder, left out");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            c.notes.push_back(name + ": not a regular file, left out");
            continue;
        }
        // The note leaves the name out, since the control characters would otherwise end up in it.
        if (has_control_bytes(name)) {
            c.notes.push_back("a file whose name holds control characters, left out");
            continue;
        }
        // Decided from the size before anything is read. A file that does not fit is still listed
        // by name, and a smaller one later may yet fit.
        if (static_cast<std::uint64_t>(st.st_size) > piece_size_max ||
            bytes_held(c) + static_cast<std::uint64_t>(st.st_size) > catalog_bytes_max) {
            c.others.push_back(name);
            c.notes.push_back(name + ": too large to show (" + std::to_string(st.st_size) + " bytes)");
            continue;
        }
        std::vector<std::uint8_t> bytes;
        std::string not_read;
        // Opened by the raw name; the displayed one may have been converted from code page 437 and
        // need not exist in the folder.
        if (!read_regular(dir, raw.c_str(), bytes, not_read)) {
            c.notes.push_back(name + ": " + not_read + ", left out");
            continue;
        }
        catalog_add(c, name, std::move(bytes));
    }
    // This closes the folder's descriptor as well, so it must come after the last file is read.
    closedir(d);
    return true;
}

}  // namespace

// The name is filled in even when the result is false, so that the caller can mention the member
// in a note.
bool catalog_name_of_member(const std::string& stored, std::string& name)
{
    const std::string own = safe_file_name(stored);
    name = name_text(own.empty() ? stored : own);
    return !own.empty() && !has_control_bytes(name);
}

namespace {

bool open_zip(const std::string& path, Catalog& c, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return false;
    }
    // Names and contents are read through this descriptor as they are needed, so it must stay open
    // until the last member is unpacked.
    const Zip_source source{fd, nullptr, static_cast<std::uint64_t>(st.st_size)};
    std::vector<Zip_member> members;
    const Zip_status listed = read_directory(source, members);
    if (listed != Zip_status::ok) {
        why = zip_status_text(listed);
        close(fd);
        return false;
    }
    for (const Zip_member& m : members) {
        if (m.name_last == '/') continue;  // a folder: its files come on their own
        std::string stored, name;
        if (!member_name(source, m, stored)) {
            c.notes.push_back("a member whose name cannot be read, left out");
            continue;
        }
        if (!catalog_name_of_member(stored, name)) {
            // A name with control characters is replaced by "a member" to keep them out of the
            // note.
            c.notes.push_back((has_control_bytes(name) ? std::string("a member") : name) +
                              ": a name outside the archive's folder or with control characters, left out");
            continue;
        }
        if (!is_regular_file(m)) {
            c.notes.push_back(name + ": a link or another entry that is no file, left out");
            continue;
        }
        // The first member to be listed under a name keeps it, in the order of the archive's
        // directory. catalog_find looks pieces up by name alone, so a second one could not be
        // reached.
        if (name_taken(c, name)) {
            c.notes.push_back(stored + ": " + name + " is taken by another member, left out");
            continue;
        }
        // The size stated in the directory is checked before unpacking, which also bounds the
        // memory reserved below.
        if (m.size > piece_size_max || bytes_held(c) + m.size > catalog_bytes_max) {
            c.others.push_back(name);
            c.notes.push_back(name + ": too large to show (" + std::to_string(m.size) + " bytes)");
            continue;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(m.size);
        const Zip_status got = unpack_member(source, m, [&](const std::uint8_t* data, std::size_t n) {
            bytes.insert(bytes.end(), data, data + n);
            return true;
        });
        // Whatever was unpacked before the failure is still in the local buffer and is dropped
        // with it; only complete members reach the catalogue.
        if (got != Zip_status::ok) {
            c.notes.push_back(name + ": " + zip_status_text(got) + ", left out");
            continue;
        }
        catalog_add(c, name, std::move(bytes));
    }
    close(fd);
    return true;
}

}  // namespace

std::string cp437_text(const std::string& cp437)
{
    // Looked up once, on the first call, and kept for the later ones.
    static const Bitmap_font* vga = font_for_sauce_name("IBM VGA");
    std::string out;
    for (unsigned char c : cp437) {
        // Each control byte becomes one blank, so the text keeps one character per byte.
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
            continue;
        }
        // ASCII stands for itself; the upper half goes through the font's table. Without the font
        // a byte becomes the code point of the same number, and a zero entry in the table becomes
        // a question mark.
        const char32_t u = c < 0x80 || !vga ? c : vga->code_points[c];
        utf8_append(out, u ? u : U'?');
    }
    return out;
}

std::string info_text(const Piece& p)
{
    // Leaves out the SAUCE record and reads at most 8192 bytes, enough for a description without
    // converting a huge file.
    const std::size_t n = std::min<std::size_t>(p.sauce ? p.sauce->data_size : p.bytes.size(), 8192);
    std::string line, out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p.bytes[i];
        if (c == 0x1A) break;
        if (c == 0x1B) {
            // ESC [ parameters final
            if (i + 1 < n && p.bytes[i + 1] == '[') {
                // Stops on the final byte, and the for loop then steps over it: in ESC[1;31mHi the
                // scan ends at "m" and the text goes on with "H". A sequence that is cut off uses
                // up the rest.
                i += 2;
                while (i < n && !(p.bytes[i] >= 0x40 && p.bytes[i] <= 0x7E)) ++i;
            }
            continue;
        }
        if (c == '\n') {
            // Converted line by line, because cp437_text would turn the line feed into a blank.
            // Other control bytes, CR and tab included, never get into the line.
            out += cp437_text(line) + "\n";
            line.clear();
        } else if (c >= 0x20) {
            line += static_cast<char>(c);
        }
    }
    out += cp437_text(line);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string sauce_date_text(const std::string& d)
{
    // Only the shape is checked, not the calendar: "12345678" becomes "1234-56-78". Anything else
    // is returned as it stands.
    if (d.size() == 8 && d.find_first_not_of("0123456789") == std::string::npos)
        return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
    return d;
}

// Puts a file into exactly one of the three lists: modules, pieces or others. Sorting is left to
// catalog_sort, so callers adding files themselves must run it afterwards if they need the order.
void catalog_add(Catalog& c, const std::string& name, std::vector<std::uint8_t> bytes)
{
    if (is_module_name(name)) {
        // Braced initialisers are evaluated from left to right, so the size is taken before the
        // bytes are moved away.
        c.modules.push_back(Module{name, bytes.size(), std::move(bytes)});
        return;
    }
    Piece p;
    p.name = name;
    p.size = bytes.size();
    p.sauce = sauce_read(bytes.data(), bytes.size(), p.warnings);
    const std::size_t data_size = p.sauce ? p.sauce->data_size : bytes.size();
    p.format = detect_format(bytes.data(), data_size, p.sauce ? &*p.sauce : nullptr, name);
    const bool signed_format = p.format != Art_format::ansi && p.format != Art_format::ascii;
    // Being read as ANSI or ASCII is not enough to make a file a piece. Without a known extension
    // or a record it goes to the others, and its bytes are not kept.
    if (!is_art_name(name) && !p.sauce && !signed_format) {
        c.others.push_back(name);
        return;
    }
    p.kind = is_info_name(name) ? Piece_kind::info : Piece_kind::art;
    if (signed_format) {
        // The picture is decoded here only for its size, warnings and colour mode, then dropped;
        // the piece keeps the original bytes.
        const Loaded_art art = load_art(bytes.data(), bytes.size(), name);
        if (art.picture) {
            p.width = art.picture->width;
            p.height = art.picture->height;
        }
        p.warnings.insert(p.warnings.end(), art.warnings.begin(), art.warnings.end());
        // With iCE colours attribute bit 7 means a bright background, so only binary text without
        // them is searched for blinking cells.
        if (p.format == Art_format::binary_text && !(art.picture && art.picture->ice))
            p.blinks = pairs_blink(bytes, data_size);
    } else if (p.sauce && p.sauce->data_type == 1) {
        p.width = sauce_width(*p.sauce);
        p.height = sauce_height(*p.sauce);
    }
    // The move comes last because the decoding and the blink test above still read these bytes.
    p.bytes = std::move(bytes);
    c.pieces.push_back(std::move(p));
}

void catalog_sort(Catalog& c)
{
    // The rank comes before the name, so FILE_ID.DIZ leads, the .NFO files follow, and "ZINE.NFO"
    // stands ahead of "A.ANS".
    std::stable_sort(c.pieces.begin(), c.pieces.end(), [](const Piece& a, const Piece& b) {
        const int ra = info_rank(a), rb = info_rank(b);
        return ra != rb ? ra < rb : name_before(a.name, b.name);
    });
    std::sort(c.modules.begin(), c.modules.end(),
              [](const Module& a, const Module& b) { return name_before(a.name, b.name); });
    std::sort(c.others.begin(), c.others.end(), name_before);
}

bool catalog_open(const std::string& path, Catalog& out, std::string& why)
{
    // Whatever the catalogue held is discarded first. After a failure it holds only the source and
    // the title.
    out = Catalog{};
    out.source = path;
    out.title = base_title(path);
    struct stat st {};
    // stat follows links, so the path given may itself be a link to a pack, although links inside
    // a folder are left out.
    if (stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    // Anything that is not a folder is tried as a ZIP archive; open_zip turns away what is not a
    // regular file.
    const bool ok = S_ISDIR(st.st_mode) ? open_folder(path, out, why) : open_zip(path, out, why);
    if (ok) catalog_sort(out);
    return ok;
}

// Matches the displayed name exactly, case included, and searches only the pieces. The pointer
// refers into the catalogue, so adding, sorting or reopening makes it unusable; null means no such
// piece.
const Piece* catalog_find(const Catalog& c, const std::string& name)
{
    for (const Piece& p : c.pieces)
        if (p.name == name) return &p;
    return nullptr;
}
