// DOS on the host: what a DOS program takes from the system, over the
// current directory of a Linux process and the machine's console.

#include "platform/dos/dos.h"
#include "platform/machine/owned.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/alias.h"
#include "platform/dos/alias_store.h"
#include "platform/dos/exec.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/sauce.h"
#include "platform/machine/utf8.h"

// Generator state (splitmix64); a program that never seeds gets the same run.
static uint64_t random_state = 0;

// --- Names -------------------------------------------------------------------

static bool is_path(const std::string& name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
}

static bool is_nul_device(const std::string& name) { return dos_same_name(name, "NUL"); }

// An 8.3 name or wildcard as the 11 blank-padded upper-case characters DOS
// compares; `*` fills the rest of its part with `?` and what follows it in
// that part is ignored, as in DOS.
static bool pattern_part(const std::string& part, int width, char* out, bool wild)
{
    int n = 0;
    bool star = false;
    for (char c : part) {
        bool wildcard = wild && (c == '*' || c == '?');
        if (!wildcard && !dos_name_char(c)) return false;
        if (star) continue;
        if (c == '*' && wildcard) {
            star = true;
            continue;
        }
        if (n == width) return false;
        out[n++] = dos_upper(c);
    }
    for (; n < width; ++n) out[n] = star ? '?' : ' ';
    return true;
}

static bool to_fcb(const std::string& text, char out[11], bool wild)
{
    std::size_t dot = text.find('.');
    if (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos) return false;
    std::string base = text.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (base.empty()) return false;
    return pattern_part(base, 8, out, wild) && pattern_part(ext, 3, out + 8, wild);
}

static bool fcb_match(const char spec[11], const char name[11])
{
    for (int i = 0; i < 11; ++i)
        if (spec[i] != '?' && spec[i] != name[i]) return false;
    return true;
}

bool dos_wildcard_match(const std::string& spec, const std::string& name)
{
    char s[11], n[11];
    return dos_fits_83(name) && to_fcb(spec, s, true) && to_fcb(name, n, false) && fcb_match(s, n);
}

// The folder's entry names; `kinds`, when given, gets each one's d_type.
static std::vector<std::string> directory_names(const char* dir, std::vector<unsigned char>* kinds = nullptr)
{
    std::vector<std::string> names;
    Owned_dir d(opendir(dir));
    if (!d) return names;
    while (dirent* e = readdir(d.get())) {
        names.emplace_back(e->d_name);
        if (kinds) kinds->push_back(e->d_type);
    }
    return names;
}

// What a listing keeps: regular files, and folders when asked for. The
// folder's own entry kinds answer for most names; a link (followed, as a
// listing shows what it names) or a kind the file system does not give
// is looked up.
static bool listed(const std::string& name, unsigned char kind, uint8_t attribute)
{
    if (kind == DT_REG) return true;
    if (kind == DT_DIR) return attribute & 0x10;
    if (kind != DT_LNK && kind != DT_UNKNOWN) return false;
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (attribute & 0x10));
}

// The aliases this program has handed out, for each folder it searched:
// an alias a listing showed keeps naming its file for the program's life,
// whatever files come into the folder after it. The machine's table
// (alias_store.h) holds them for every program of the machine, so a program
// started later names the files alike; this copy keeps the program's own
// word where that table cannot (none, bad or full).
static std::map<std::string, Dos_alias_table> handed_out;

// The current folder, as its device, inode and path: one folder removed and
// another made in its place is not taken for it.
static std::string folder_identity()
{
    struct stat st;
    if (stat(".", &st) != 0) return "";
    std::string path(4096, '\0');
    if (!getcwd(path.data(), path.size())) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + path.c_str();
}

// The machine's table file for `folder`; none for a folder of no identity.
static std::string store_for(const std::string& folder) { return folder.empty() ? "" : alias_store_path(); }

// This program's bindings, then those of the machine's table that agree with
// them: after a table that could not be used a while, the program's own stand.
static Dos_alias_table merged_table(const std::string& folder, const Dos_alias_table& shared)
{
    auto mine = handed_out.find(folder);
    if (mine == handed_out.end()) return shared;
    // The usual case: the machine's table holds all this program handed out.
    if (std::all_of(mine->second.begin(), mine->second.end(), [&](const auto& binding) {
            auto there = shared.find(binding.first);
            return there != shared.end() && there->second == binding.second;
        }))
        return shared;
    Dos_alias_table table = mine->second;
    std::set<std::string> taken;
    for (const auto& [host, alias] : table) taken.insert(alias);
    for (const auto& [host, alias] : shared)
        if (!table.count(host) && taken.insert(alias).second) table.emplace(host, alias);
    return table;
}

// Whether a name of the folder may go by an alias: one that does not fit
// 8.3, or two that are one DOS name (A.ANS and a.ans). A dot-file goes by none.
static bool has_long_name(const std::vector<std::string>& names)
{
    std::set<std::string> seen;
    for (const std::string& n : names) {
        if (n.empty() || n[0] == '.') continue;
        if (!dos_fits_83(n)) return true;
        std::string upper = n;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!seen.insert(upper).second) return true;
    }
    return false;
}

std::vector<std::string> dos_find_files(const std::string& spec, uint8_t attribute)
{
    std::vector<std::string> found;
    char s[11];
    if (!to_fcb(spec, s, true)) return found;
    // Long names are found under their aliases, as DOS saw them on a network drive.
    std::vector<unsigned char> kinds;
    std::vector<std::string> names = directory_names(".", &kinds);
    const std::string folder = folder_identity();
    // Formed and handed out under the machine table's lock, so two programs
    // listing one folder at once never give one alias to two files. A folder
    // of 8.3 names alone has no alias to hand out: no table is read for it.
    const auto list = [&](const Dos_alias_table& shared) {
        std::vector<std::string> dos_names = dos_aliases(names, merged_table(folder, shared));
        Dos_alias_table added;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& dos_name = dos_names[i];
            char n[11];
            if (dos_name.empty() || !to_fcb(dos_name, n, false) || !fcb_match(s, n)) continue;
            if (!listed(names[i], kinds[i], attribute)) continue;
            found.push_back(dos_name);
            if (dos_name == names[i] || folder.empty()) continue;
            handed_out[folder].emplace(names[i], dos_name);
            if (auto there = shared.find(names[i]); there == shared.end() || there->second != dos_name)
                added.emplace(names[i], dos_name);
        }
        return added;
    };
    if (has_long_name(names))
        alias_store_update(store_for(folder), folder, list);
    else
        list(Dos_alias_table{});
    std::sort(found.begin(), found.end(), dos_name_less);
    return found;
}

std::string dos_resolve_name(const std::string& name)
{
    struct stat st;
    if (name.empty() || is_path(name) || lstat(name.c_str(), &st) == 0) return name;
    std::vector<std::string> names = directory_names(".");
    std::string best;
    for (const std::string& entry : names)
        if (dos_same_name(entry, name) && (best.empty() || entry < best)) best = entry;
    if (best.empty() && has_long_name(names)) {
        const std::string folder = folder_identity();
        Dos_alias_table shared;
        alias_store_read(store_for(folder), folder, shared);
        best = dos_alias_host(names, name, merged_table(folder, shared));
    }
    return best.empty() ? name : best;
}

// --- Files -------------------------------------------------------------------

// Whether `disk` (a name in the current directory) may be opened as asked:
// regular files only, and no writing to a file without write permission
// bits, whoever runs the program (root included), as DOS's read-only bit.
// Nothing is ever written through a symbolic link: a link in the folder may
// point anywhere, and writing through it would reach outside the folder.
// Reading through a link to a regular file is allowed, so art linked into a
// folder still shows.
static bool may_open(const std::string& disk, bool writing)
{
    struct stat st;
    if (lstat(disk.c_str(), &st) != 0) return true;  // a new file
    if (S_ISLNK(st.st_mode)) {
        if (writing) {
            errno = EACCES;
            return false;
        }
        if (stat(disk.c_str(), &st) != 0) {
            errno = ENOENT;  // a dangling link
            return false;
        }
    }
    if (!S_ISREG(st.st_mode) || (writing && (st.st_mode & 0222) == 0)) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Opens a host file as fopen's `mode` asks, as a descriptor. The checks are
// made again on the open file and the truncation comes only after them, so a
// name swapped for a link or a device meanwhile is never emptied.
static int open_disk_file(const std::string& disk, const char* mode)
{
    bool plus = std::strchr(mode, '+') != nullptr;
    bool writing = plus || mode[0] == 'w' || mode[0] == 'a';
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') {
        errno = EINVAL;
        return -1;
    }
    if (!may_open(disk, writing)) return -1;
    int flags = plus ? O_RDWR : (writing ? O_WRONLY : O_RDONLY);
    if (writing) flags |= O_NOFOLLOW;
    if (mode[0] == 'w' || mode[0] == 'a') flags |= O_CREAT;
    if (mode[0] == 'a') flags |= O_APPEND;
    struct stat st;
    Owned_fd fd = open_regular_file(disk.c_str(), flags, st);
    if (!fd.ok()) {
        if (errno == ELOOP) errno = EACCES;  // the name became a link
        return -1;
    }
    if (writing && (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return -1;
    }
    if (mode[0] == 'w' && ftruncate(fd.get(), 0) != 0) return -1;
    return fd.release();
}

// --- Credits from SAUCE ----------------------------------------------------------

namespace {
// A file whose SAUCE record put its credits up: they come down when it closes.
struct Credited_file {
    int fd;
    uint64_t owner;
};
}  // namespace

// Opens that put credits up, in this process.
static uint32_t credited_opens = 0;

static ssize_t credited_read(void* cookie, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = read(static_cast<Credited_file*>(cookie)->fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

static int credited_seek(void* cookie, off64_t* at, int whence)
{
    const off_t to = lseek(static_cast<Credited_file*>(cookie)->fd, static_cast<off_t>(*at), whence);
    if (to < 0) return -1;
    *at = to;
    return 0;
}

static int credited_close(void* cookie)
{
    auto* file = static_cast<Credited_file*>(cookie);
    if (Machine* m = machine()) credits_release(*m, file->owner);
    const int result = close(file->fd);
    delete file;
    return result;
}

FILE* dos_read_stream(int fd)
{
    Machine* m = machine();
    const std::optional<Sauce> sauce = m ? sauce_of_file(fd) : std::nullopt;
    if (!sauce || !sauce_is_text_art(*sauce)) {
        // Another file is being read: what was up before is not it.
        if (m) credits_clear(*m);
        return fdopen(fd, "rb");
    }
    // The process in the high half, so a child's opens never share an owner with its parent's.
    const uint64_t owner = static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32 | ++credited_opens;
    auto* cookie = new (std::nothrow) Credited_file{fd, owner};
    if (!cookie) {
        errno = ENOMEM;
        return nullptr;
    }
    FILE* f = fopencookie(cookie, "rb",
                          cookie_io_functions_t{credited_read, nullptr, credited_seek, credited_close});
    if (!f) {
        delete cookie;
        return nullptr;
    }
    credits_set(*m, *sauce, owner);
    return f;
}

FILE* dos_open(const std::string& name, const char* mode)
{
    if (name.empty() || is_path(name) || !mode) {
        errno = ENOENT;
        return nullptr;
    }
    if (is_nul_device(name)) return std::fopen("/dev/null", mode);
    Owned_fd fd(open_disk_file(dos_resolve_name(name), mode));
    if (!fd.ok()) return nullptr;
    if (mode[0] == 'r' && !std::strchr(mode, '+')) {
        FILE* f = dos_read_stream(fd.get());
        if (f != nullptr) fd.release();
        return f;
    }
    // fdopen takes the mode's access only; creation and truncation are done.
    FILE* f = fdopen(fd.get(), mode);
    if (f != nullptr) fd.release();
    return f;
}

bool dos_delete(const std::string& name)
{
    if (name.empty() || is_path(name) || is_nul_device(name)) {
        errno = ENOENT;
        return false;
    }
    std::string disk = dos_resolve_name(name);
    struct stat st;
    if (lstat(disk.c_str(), &st) != 0) return false;
    // A link is left alone: it is not this folder's file to delete. Nor is
    // anything else that is no regular file (a FIFO, a socket, a device):
    // DOS deletes files, and only files open here.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return unlink(disk.c_str()) == 0;
}

int dos_error_from_errno(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 12;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return 101;
    case EIO: return 100;
    default: return 5;
    }
}

// --- Environment and programs ------------------------------------------------

std::string dos_getenv(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
}

static void show_byte(uint8_t b)
{
    if (b == '\n') {
        put_char(13);
        put_char(10);
    } else if (b == '\t') {
        do put_char(' ');
        while ((where_x() - 1) % 8 != 0 && where_x() > 1);
    } else {
        put_char(b);
    }
}

void dos_draw_output(Dos_output_decoder& d, uint8_t b)
{
    if (d.need > 0) {
        if ((b & 0xC0) == 0x80) {
            d.pending += static_cast<char>(b);
            if (--d.need == 0) {
                // A whole sequence that is no character (a surrogate, an
                // overlong form) shows as one with no glyph here.
                std::size_t pos = 0;
                long u = utf8_decode(d.pending, pos);
                int c = u < 0 ? -1 : unicode_to_cp437(static_cast<char32_t>(u));
                put_char(c < 0 ? '?' : static_cast<uint8_t>(c));
                d.pending.clear();
            }
            return;
        }
        for (char p : d.pending)  // not UTF-8 after all: the bytes as they came
            put_char(static_cast<uint8_t>(p));
        d.pending.clear();
        d.need = 0;
    }
    if (utf8_sequence_length(b) > 1) {
        d.need = utf8_sequence_length(b) - 1;
        d.pending.assign(1, static_cast<char>(b));
        return;
    }
    show_byte(b);
}

void dos_draw_output_end(Dos_output_decoder& d)
{
    for (char p : d.pending) put_char(static_cast<uint8_t>(p));
    d = Dos_output_decoder{};
}

int dos_open_output(const std::string& output_file, bool append)
{
    if (is_nul_device(output_file)) return open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (output_file.empty() || is_path(output_file)) {
        errno = ENOENT;
        return -1;
    }
    return open_disk_file(dos_resolve_name(output_file), append ? "ab" : "wb");
}

// --- Run-time errors -------------------------------------------------------------

void runtime_error(int number, uint16_t segment, uint16_t offset)
{
    int code = number & 0xFF;
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, segment, offset);
    if (machine()) {
        // In mode 13h the line goes through the BIOS, so it shows on the graphics screen.
        bool saved_direct = direct_video;
        if (video_mode() == 0x13) direct_video = false;
        break_check = false;
        write_line(text);
        direct_video = saved_direct;
    }
    // Not through our own standard error: in a child that is drawn on the
    // console too, and the line would show twice.
    std::string line = std::string(text) + "\n";
    std::fflush(stderr);
    dos_write_host_stderr(line);
    pc_exit(code);
}

// --- Random numbers --------------------------------------------------------------

void random_seed(uint32_t seed) { random_state = seed; }

void randomize() { random_seed(time_of_day_centis()); }

static uint32_t random_next()
{
    uint64_t z = (random_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

uint32_t random_below(uint32_t n)
{
    if (n == 0) return 0;
    // Draws below 2^32 mod n would favour the small results: drawn again.
    uint32_t threshold = (0u - n) % n;
    for (;;) {
        uint32_t r = random_next();
        if (r >= threshold) return r % n;
    }
}
