// The archive tool's two jobs, listing and extracting, over the archive
// reader, which reads the archive where it lies. Extraction decodes each
// member block by block, and only a member whose size and CRC are right is
// left in the folder: a damaged one never leaves a file that looks whole,
// and the file it would have replaced stays as it was.
#include "tools/pkunzip/pkunzip.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/dos/alias.h"
#include "platform/dos/dos.h"
#include "platform/machine/owned.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/terminal_text.h"
#include "tools/pkunzip/zipfile.h"

namespace {
// No more than this is written for one archive, whatever its members say.
constexpr uint64_t max_total_size = 1ULL << 30;

// The process that started this one: the viewer, or the interpreter it ran.
pid_t parent_pid = 0;

struct Options {
    bool list = false;
    bool overwrite = false;
    std::string archive;
    std::string folder = ".";
    std::vector<std::string> specs;
    struct stat archive_file {};  // the archive's file, never replaced by a member
};
}  // namespace

// True once the program that started this one has ended (killed): nobody
// waits for the files any more, so the tool stops rather than outlive it.
static bool parent_gone() { return parent_pid > 1 && getppid() != parent_pid; }

static void say(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputs("\r\n", stdout);
    dos_output_breath();
}

static void fail_line(const std::string& line)
{
    std::fflush(stdout);
    std::fputs("PKUNZIP: ", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputs("\r\n", stderr);
    dos_output_breath();
}

// A name as printed on `stream`: a host terminal would act on the control
// bytes of a member's name (an escape that retitles the window or clears
// it), so there they show as \xNN; the machine's console and files take the
// name as stored, which is what the viewer reads back. A NUL, a carriage
// return and a line feed show everywhere, so a name never ends a line of
// ours and starts one that looks like another (the launcher relays our
// errors), and an empty name as "".
static std::string shown(const std::string& name, std::FILE* stream)
{
    if (name.empty()) return "\"\"";
    if (isatty(fileno(stream))) return terminal_escaped(name);
    std::string out;
    for (char c : name)
        out += c == '\0' || c == '\r' || c == '\n' ? terminal_escaped(std::string_view(&c, 1))
                                                   : std::string(1, c);
    return out;
}
static std::string shown_out(const std::string& name) { return shown(name, stdout); }
static std::string shown_err(const std::string& name) { return shown(name, stderr); }

// A member's name in a message: whole when of ordinary length, else its
// first 60 bytes and "...", so a line stays a line.
static std::string member_err(const std::string& name)
{
    return name.size() <= held_name_max ? shown_err(name) : shown_err(name.substr(0, 60)) + "...";
}

// DOS switches here are single letters: "/V" is one, "/srv/X.ZIP" is a path.
static bool is_switch(const std::string& a)
{
    return a.size() >= 2 && (a[0] == '-' || (a[0] == '/' && a.size() == 2));
}

static bool names_folder(const std::string& a)
{
    if (!a.empty() && (a.back() == '\\' || a.back() == '/')) return true;
    struct stat st;
    return a.find_first_of("*?") == std::string::npos && stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool parse_options(const std::vector<std::string>& args, Options& o)
{
    std::size_t i = 0;
    for (; i < args.size() && is_switch(args[i]); ++i) {
        for (std::size_t k = 1; k < args[i].size(); ++k) {
            const char c = static_cast<char>(args[i][k] | 0x20);
            if (c == 'v')
                o.list = true;
            else if (c == 'o')
                o.overwrite = true;
            else
                return false;
        }
    }
    if (i == args.size()) return false;
    o.archive = args[i++];
    if (!o.list && i < args.size() && names_folder(args[i])) {
        o.folder = args[i++];
        while (o.folder.size() > 1 && (o.folder.back() == '\\' || o.folder.back() == '/'))
            o.folder.pop_back();
    }
    for (; i < args.size(); ++i) o.specs.push_back(args[i]);
    return true;
}

// Opens the archive: the name as given (any case), else with ".ZIP" added.
static int open_archive(std::string& name, Owned_file& archive, struct stat& archive_file)
{
    std::vector<std::string> tries{name};
    const std::size_t slash = name.find_last_of("/\\");
    if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        tries.push_back(name + ".ZIP");
    for (const std::string& t : tries) {
        const bool path = t.find_first_of("/\\") != std::string::npos;
        // Not blocking while it looks: a FIFO given as the archive would wait for a writer.
        Owned_file f;
        if (path) {
            struct stat opened;
            Owned_fd fd = open_regular_file(t.c_str(), O_RDONLY, opened);
            if (fd.ok() && (f = Owned_file(fdopen(fd.get(), "rb")))) fd.release();
        } else {
            f = Owned_file(dos_open(t, "rb"));
        }
        if (!f) {
            struct stat there;
            if (path && stat(t.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
                fail_line("Not a file: " + shown_err(t));
                return pkunzip_bad_archive;
            }
            continue;
        }
        struct stat st;
        if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
            fail_line("Not a file: " + shown_err(t));
            return pkunzip_bad_archive;
        }
        archive_file = st;
        archive = std::move(f);
        name = t;
        return pkunzip_ok;
    }
    // A name DOS refuses to open may still be there as no regular file.
    if (name.find_first_of("/\\") == std::string::npos) {
        Owned_dir d(opendir("."));
        while (dirent* e = d ? readdir(d.get()) : nullptr)
            if (dos_same_name(e->d_name, name) || (tries.size() > 1 && dos_same_name(e->d_name, tries[1]))) {
                struct stat there;
                if (lstat(e->d_name, &there) == 0 && !S_ISREG(there.st_mode)) {
                    fail_line("Not a file: " + shown_err(e->d_name));
                    return pkunzip_bad_archive;
                }
            }
    }
    fail_line("Archive not found: " + shown_err(name));
    return pkunzip_no_archive;
}

static std::string last_part(const std::string& name)
{
    std::string n = name;
    while (!n.empty() && n.back() == '/') n.pop_back();
    const std::size_t slash = n.rfind('/');
    return slash == std::string::npos ? n : n.substr(slash + 1);
}

// Each member's name as DOS sees it once extracted: the name it is written
// under (its last part by the DOS rule) where that fits 8.3, else the alias
// a folder holding every name the archive writes gives it (alias.h), since
// members are extracted without their folders; none for a dot-file, a
// control byte, a name no host file may have. Kept only where it is not
// the member's own last part, by member: a DOS-era archive keeps nothing.
using Dos_names = std::vector<std::pair<std::size_t, std::string>>;

// The name a member is written under, when DOS sees one: "" for none.
static std::string written_name(const Zip_source& archive, const Zip_member& member, std::string& part)
{
    if (!member_last_part(archive, member, NAME_MAX, part)) return "";
    std::string written = dos_file_name(part);
    return written == "." || written == ".." ? "" : written;
}

// Only the names' last parts are read, and only the long ones are held
// while their aliases are made.
static Dos_names dos_member_names(const Zip_source& archive, const std::vector<Zip_member>& members)
{
    Dos_names changed;
    std::vector<std::pair<std::string, std::size_t>> long_names;  // name, member
    std::string part;
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string written = written_name(archive, members[i], part);
        if (written.empty()) continue;
        if (!dos_fits_83(written))
            long_names.emplace_back(std::move(written), i);
        else if (written != part)
            changed.emplace_back(i, std::move(written));  // "E.ANS " is E.ANS
    }
    if (long_names.empty()) return changed;
    // The folder's names, each once (members of one name are one file
    // there), the long ones moved in: they are held once while the aliases
    // are made. The 8.3 ones are read again, as only such an archive needs.
    std::vector<std::string> folder;
    for (const Zip_member& m : members)
        if (std::string written = written_name(archive, m, part); !written.empty() && dos_fits_83(written))
            folder.push_back(std::move(written));
    std::sort(folder.begin(), folder.end());
    folder.erase(std::unique(folder.begin(), folder.end()), folder.end());
    std::sort(long_names.begin(), long_names.end());
    std::vector<std::size_t> place(long_names.size());  // of each long name in the folder
    for (std::size_t k = 0; k < long_names.size(); ++k) {
        if (k == 0 || long_names[k].first != folder.back()) folder.push_back(std::move(long_names[k].first));
        place[k] = folder.size() - 1;
    }
    const std::vector<std::string> aliases = dos_aliases(folder);
    for (std::size_t k = 0; k < long_names.size(); ++k)
        if (!aliases[place[k]].empty()) changed.emplace_back(long_names[k].second, aliases[place[k]]);
    std::sort(changed.begin(), changed.end());
    return changed;
}

// The member's DOS name where it is not its own last part, else null.
static const std::string* dos_name_of(const Dos_names& names, std::size_t member)
{
    const auto at = std::lower_bound(names.begin(), names.end(), member,
                                     [](const auto& entry, std::size_t m) { return entry.first < m; });
    return at != names.end() && at->first == member ? &at->second : nullptr;
}

// A member answers a spec by its own name (without folders), its whole
// stored name or its DOS name, case-blind; wildcards follow the DOS rules.
static bool matches(const std::string& spec, const std::string& name, const std::string* dos_name)
{
    const std::string base = last_part(name);
    std::string whole_spec = spec;
    for (char& c : whole_spec)
        if (c == '\\') c = '/';
    return dos_same_name(spec, base) || dos_same_name(whole_spec, name) || dos_wildcard_match(spec, base) ||
           (dos_name && (dos_same_name(spec, *dos_name) || dos_wildcard_match(spec, *dos_name)));
}

// The members the specs ask for; a long name is read from the archive for
// its turn only. A name that cannot be read matches nothing (its member is
// told about when it is reached, without specs).
static std::vector<const Zip_member*> select(const Zip_source& archive,
                                             const std::vector<Zip_member>& members,
                                             const Dos_names& dos_names,
                                             const std::vector<std::string>& specs)
{
    std::vector<const Zip_member*> chosen;
    std::string name;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Zip_member& m = members[i];
        bool take = specs.empty();
        if (!take && member_name(archive, m, name))
            for (const std::string& s : specs) take = take || matches(s, name, dos_name_of(dos_names, i));
        if (take) chosen.push_back(&m);
    }
    return chosen;
}

static int archive_error(Zip_status status, const std::string& archive)
{
    const std::string name = shown_err(archive);
    switch (status) {
    case Zip_status::not_zip: fail_line("Not a ZIP archive: " + name); return pkunzip_bad_archive;
    case Zip_status::truncated: fail_line("Archive is truncated: " + name); return pkunzip_bad_archive;
    case Zip_status::unsupported:
        fail_line("Archive format not supported: " + name);
        return pkunzip_unsupported;
    case Zip_status::zip64:
        fail_line("Zip64 archive not supported (too large for a ZIP of the time): " + name);
        return pkunzip_unsupported;
    case Zip_status::overlap:
        fail_line("Members overlap each other or the directory (a zip bomb?), not read: " + name);
        return pkunzip_bad_archive;
    case Zip_status::too_many:
        fail_line("Too many members (more than 65535 without zip64): " + name);
        return pkunzip_unsupported;
    default: fail_line("Archive is damaged: " + name); return pkunzip_bad_archive;
    }
}

static unsigned saved_percent(uint64_t size, uint64_t packed)
{
    if (size == 0 || packed >= size) return 0;
    return static_cast<unsigned>((size - packed) * 100 / size);
}

static int list(const Options& o, const Zip_source& archive, const std::vector<Zip_member>& members)
{
    const Dos_names dos_names = dos_member_names(archive, members);
    const std::vector<const Zip_member*> chosen = select(archive, members, dos_names, o.specs);
    say("Searching ZIP: " + shown_out(o.archive));
    say("");
    say("  Length  Method      Size  Saved    Date    Time     CRC-32  Name");
    say("  ------  --------  ------  -----  --------  -----  --------  ----");
    uint64_t total_size = 0, total_packed = 0;
    char line[400];
    std::string name;
    for (const Zip_member* m : chosen) {
        if (!member_name(archive, *m, name)) return archive_error(Zip_status::truncated, o.archive);
        std::snprintf(line, sizeof line, "%8u  %-8s %7u  %4u%%  %02u-%02u-%02u  %02u:%02u  %08x  ", m->size,
                      method_name(*m).c_str(), m->packed_size, saved_percent(m->size, m->packed_size),
                      (m->dos_date >> 5) & 15u, m->dos_date & 31u, ((m->dos_date >> 9) + 80u) % 100u,
                      (m->dos_time >> 11) & 31u, (m->dos_time >> 5) & 63u, m->crc);
        // A name DOS sees under an alias shows it first, as DIR shows the
        // short name of a long one: what to type at the member prompt.
        const std::string* dos_name = dos_name_of(dos_names, static_cast<std::size_t>(m - members.data()));
        const std::string prefix = dos_name ? *dos_name + "  " : "";
        say(line + prefix + shown_out(name.substr(0, 300)));
        total_size += m->size;
        total_packed += m->packed_size;
    }
    say("  ------            ------  -----                              ----");
    std::snprintf(line, sizeof line, "%8llu          %7llu  %4u%%                              %zu file%s",
                  static_cast<unsigned long long>(total_size), static_cast<unsigned long long>(total_packed),
                  saved_percent(total_size, total_packed), chosen.size(), chosen.size() == 1 ? "" : "s");
    say(line);
    if (chosen.empty() && !o.specs.empty()) return pkunzip_no_member;
    return pkunzip_ok;
}

// The output folder's names, by their upper case: read once, so each
// member costs a look-up, not a scan of a folder that grows as it goes.
// The same map marks what this run has written, for members of one DOS name.
struct Folder_name {
    std::string name;      // as the folder has it
    bool written = false;  // by a member of this run
};
using Folder_names = std::map<std::string, Folder_name>;

static std::string upper(const std::string& name)
{
    std::string key = name;
    for (char& c : key) c = dos_upper(c);
    return key;
}

static Folder_names read_folder(const std::string& folder)
{
    Folder_names names;
    Owned_dir d(opendir(folder.c_str()));
    while (dirent* e = d ? readdir(d.get()) : nullptr) {
        // Of names one to DOS, the first in byte order, whatever order the host lists them in.
        auto [it, added] = names.emplace(upper(e->d_name), Folder_name{e->d_name});
        if (!added && std::string(e->d_name) < it->second.name) it->second.name = e->d_name;
    }
    return names;
}

// Why folder/there may not be replaced (pkunzip_ok when it may, or when
// nothing is there); `target` is its path for the message.
static int refusal(int folder, const std::string& there, const std::string& target, bool overwrite,
                   const struct stat& archive, std::string& message)
{
    struct stat st;
    if (fstatat(folder, there.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return pkunzip_ok;
    if (!S_ISREG(st.st_mode)) {
        message = "Not a regular file, not replaced: " + shown_err(target);
        return pkunzip_warning;
    }
    if (!overwrite) {
        message = "File exists, kept (use -o to replace): " + shown_err(target);
        return pkunzip_warning;
    }
    // DOS's read-only bit is a file without write bits, whoever runs us.
    if ((st.st_mode & 0222) == 0) {
        message = "Access denied, read-only file kept: " + shown_err(target);
        return pkunzip_warning;
    }
    if (st.st_dev == archive.st_dev && st.st_ino == archive.st_ino) {
        message = "The archive being read, not replaced: " + shown_err(target);
        return pkunzip_warning;
    }
    return pkunzip_ok;
}

namespace {
// Made afresh, never through a link; a new file's mode (0666 less the umask).
constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The old file a swap left under a private name (see Part_file::swap_in),
// kept for the next member to write into in place of a new private file:
// a file made and one removed per member are most of what replacing costs.
// Only a file no other name shares, of a new file's owner and mode and with
// no extended attributes (ACLs, labels) is kept: what is written into it is
// then what a new file would be. Removed at the run's end.
struct Spare_file {
    int folder = -1;
    std::string name;
    off_t size = 0;
    ~Spare_file()
    {
        if (!name.empty()) unlinkat(folder, name.c_str(), 0);
    }
};

// Exchanging two names and emptying a file in place are the Linux host's;
// where they are not (the page's file system) the exchange fails as one
// the file system lacks, so the new file is renamed over the old one, and
// no spare is kept.
#ifdef RENAME_EXCHANGE
bool exchange_names(int folder, const char* a, const char* b)
{
    return renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0;
}
bool rename_to_new_name(int folder, const char* from, const char* to)
{
    return renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0;
}
bool emptied_in_place(int fd, off_t size)
{
    return flistxattr(fd, nullptr, 0) == 0 &&
           (size == 0 || fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, size) == 0);
}
#else
bool exchange_names(int, const char*, const char*)
{
    errno = EINVAL;
    return false;
}
bool rename_to_new_name(int folder, const char* from, const char* to)
{
    return renameat(folder, from, folder, to) == 0;
}
bool emptied_in_place(int, off_t) { return false; }
#endif

// Who and what a new file in the folder is: the first this run made.
struct stat new_file {};
bool new_file_known = false;

// A member on its way to the disk. To a name the folder lacks it goes
// straight to that name, made afresh (so never over a file or a link that
// appeared meanwhile) and removed again should the member prove damaged:
// nothing was there to keep. Over a file it goes to a private file beside
// it, swapped in only once the member is whole and right, so the old file
// stays as it was until then.
struct Part_file {
    int folder = -1;  // the output folder's descriptor
    Spare_file* spare = nullptr;
    std::string name;  // of the file being written, ours to remove
    Owned_fd fd;
    bool tried = false;        // a file was asked for
    int error = 0;             // errno of the failed write
    bool parent_gone = false;  // the run is to stop
    off_t old_size = 0;        // of the spare written into: cut to what was written
    off_t written = 0;

    bool made(Owned_fd opened, std::string as)
    {
        fd = std::move(opened);
        if (!fd.ok()) return false;
        name = std::move(as);
        if (!new_file_known) new_file_known = fstat(fd.get(), &new_file) == 0;
        return true;
    }
    // The member's own name; false, errno EEXIST, when anything is there.
    bool make_target(const std::string& target)
    {
        tried = true;
        return made(Owned_fd(openat(folder, target.c_str(), new_file_flags, 0666)), target);
    }
    // The spare emptied (its blocks let go, so nothing old is read back
    // under a partial write); false, and it is gone, when it cannot be.
    bool take_spare()
    {
        name = std::move(spare->name);
        spare->name.clear();
        fd = Owned_fd(openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        old_size = spare->size;
        if (fd.ok() && emptied_in_place(fd.get(), old_size)) return true;
        remove();
        old_size = 0;
        return false;
    }
    bool make()
    {
        tried = true;
        if (spare && !spare->name.empty() && take_spare()) return true;
        static const std::string prefix = ".pkunzip-" + std::to_string(getpid()) + "-";
        static unsigned serial = 0;
        for (int left = 100; left > 0; --left) {
            std::string private_name = prefix + std::to_string(serial++);
            if (made(Owned_fd(openat(folder, private_name.c_str(), new_file_flags, 0666)), private_name))
                return true;
            if (errno != EEXIST) return false;
        }
        return false;
    }
    bool write_block(const uint8_t* data, std::size_t size)
    {
        if (::parent_gone()) {
            parent_gone = true;
            return false;
        }
        if (!tried) make();
        if (!fd.ok()) return false;
        while (size > 0) {
            const ssize_t n = write(fd.get(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) errno = ENOSPC;
            if (n <= 0) {
                error = errno;
                return false;
            }
            data += n;
            written += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // Done writing: a spare written into is cut to the member's size.
    bool close() { return (old_size <= written || ftruncate(fd.get(), written) == 0) && fd.close(); }
    // The finished private file in place of `target`: exchanged with it,
    // the old file left under the private name as the spare, or removed.
    // Not a rename over it: ext4 writes a file renamed over another out to
    // the disk before the rename returns, which made -o over many small
    // files four times as slow as writing them anew. A target gone
    // meanwhile is taken by a rename that replaces nothing; anything but a
    // regular file that took its place meanwhile is put back.
    bool swap_in(const std::string& target, const struct stat& archive)
    {
        const char* ours = name.c_str();
        if (exchange_names(folder, ours, target.c_str())) {
            struct stat old;
            if (fstatat(folder, ours, &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
                // Not ours to remove should it stay under our name.
                if (!exchange_names(folder, ours, target.c_str())) name.clear();
                errno = EISDIR;
                return false;
            }
            const bool keep = spare && spare->name.empty() && new_file_known && old.st_nlink == 1 &&
                              old.st_uid == new_file.st_uid && old.st_gid == new_file.st_gid &&
                              (old.st_mode & 07777) == (new_file.st_mode & 07777) &&
                              (old.st_dev != archive.st_dev || old.st_ino != archive.st_ino);
            if (keep) {
                spare->name = std::move(name);
                spare->size = old.st_size;
            } else {
                unlinkat(folder, ours, 0);
            }
            name.clear();
            return true;
        }
        const bool done = errno == ENOENT ? rename_to_new_name(folder, ours, target.c_str())
                          : errno == EINVAL
                              ? renameat(folder, ours, folder, target.c_str()) == 0  // no exchange here
                              : false;
        if (done) name.clear();
        return done;
    }
    void remove()
    {
        fd.reset();
        if (!name.empty()) unlinkat(folder, name.c_str(), 0);
        name.clear();
    }
    ~Part_file() { remove(); }
};

std::string write_failure(const std::string& target, int error)
{
    return error == ENOSPC || error == EDQUOT
               ? "Cannot write " + shown_err(target) + " (disk full?)"
               : "Cannot write " + shown_err(target) + ": " + std::strerror(error);
}
}  // namespace

// Decodes the member into folder/name: straight to a name the folder
// lacks, else through a private file swapped in; never through a link,
// never onto anything but a regular file. The member is decoded, and its
// faults told, before a target that may not be replaced is; such a member
// is decoded to nowhere.
static int extract_member(const Zip_source& source, const Zip_member& m, int folder_fd, Spare_file& spare,
                          const std::string& folder, Folder_names& names, const std::string& name,
                          bool overwrite, const struct stat& archive, Zip_status& status,
                          std::string& message)
{
    const auto known = names.find(upper(name));
    const std::string there = known == names.end() ? name : known->second.name;  // the file's own case
    const std::string target = folder + "/" + there;
    Part_file part;
    part.folder = folder_fd;
    part.spare = &spare;
    // No file of the name was there, nor has this run written one: made
    // afresh, unless something has appeared under the name since.
    if (known == names.end() && !part.make_target(there) && errno == EEXIST) part.tried = false;
    if (!part.tried) {
        std::string refused;
        const int refused_code = refusal(folder_fd, there, target, overwrite, archive, refused);
        if (refused_code != pkunzip_ok) {
            status = unpack_member(source, m, [](const uint8_t*, std::size_t) { return !parent_gone(); });
            if (status == Zip_status::stopped) return pkunzip_parent_gone;
            if (status != Zip_status::ok) return pkunzip_ok;  // the caller tells the member's fault
            message = refused;
            return refused_code;
        }
    }
    const bool to_target = part.fd.ok();
    status = unpack_member(
        source, m, [&part](const uint8_t* data, std::size_t size) { return part.write_block(data, size); });
    if (part.parent_gone) return pkunzip_parent_gone;
    if (status == Zip_status::stopped && part.fd.ok()) {
        message = write_failure(target, part.error);
        return pkunzip_write_error;
    }
    if (status != Zip_status::ok && status != Zip_status::stopped) return pkunzip_ok;
    if (status == Zip_status::stopped) {
        // The file could not be made: the member itself was not looked at to its end.
        status = unpack_member(source, m, [](const uint8_t*, std::size_t) { return !parent_gone(); });
        if (status == Zip_status::stopped) return pkunzip_parent_gone;
        if (status != Zip_status::ok) return pkunzip_ok;
    }
    if (!part.fd.ok() && (part.tried || !part.make())) {
        message = "Cannot create a file in " + shown_err(folder);
        return pkunzip_write_error;
    }
    if (!part.close() || (!to_target && !part.swap_in(there, archive))) {
        message = write_failure(target, errno);
        return pkunzip_write_error;
    }
    part.name.clear();
    names.emplace(upper(there), Folder_name{there});
    return pkunzip_ok;
}

static int stop_for_parent()
{
    fail_line("The program that started PKUNZIP has ended: stopping");
    return pkunzip_parent_gone;
}

static const char* extracting_verb(uint16_t method)
{
    switch (method) {
    case 1: return "  Unshrinking: ";
    case 2:
    case 3:
    case 4:
    case 5: return "  Expanding: ";
    case 6: return "  Exploding: ";
    case 8: return "  Inflating: ";
    default: return "  Extracting: ";
    }
}

// What the output folder's file system has free for us; false when it does
// not say (a file system of no blocks).
static bool free_room(const std::string& folder, uint64_t& room)
{
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0 || fs.f_blocks == 0) return false;
    room = static_cast<uint64_t>(fs.f_bavail) * (fs.f_frsize ? fs.f_frsize : fs.f_bsize);
    return true;
}

static std::string amount(uint64_t bytes)
{
    return bytes < (1u << 20) ? std::to_string((bytes + 1023) >> 10) + " KB"
                              : std::to_string(bytes >> 20) + " MB";
}

static int extract(const Options& o, const Zip_source& archive, const std::vector<Zip_member>& members)
{
    // Every member's file is made relative to the folder: one open, no path walked again.
    const Owned_fd folder_fd(open(o.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.ok()) {
        fail_line("Folder not found: " + shown_err(o.folder));
        return pkunzip_write_error;
    }
    const std::vector<const Zip_member*> chosen =
        select(archive, members, o.specs.empty() ? Dos_names() : dos_member_names(archive, members), o.specs);
    if (chosen.empty()) {
        std::string wanted;
        for (const std::string& s : o.specs) wanted += (wanted.empty() ? "" : " ") + s;
        fail_line(o.specs.empty() ? "No members in " + shown_err(o.archive)
                                  : "No member matches " + shown_err(wanted) + " in " + shown_err(o.archive));
        return pkunzip_no_member;
    }
    uint64_t total = 0;
    for (const Zip_member* m : chosen)
        if (is_regular_file(*m) && m->size != 0xFFFFFFFF) total += m->size;  // zip64 ones are refused
    if (total > max_total_size) {
        fail_line("Members would write " + std::to_string(total >> 20) + " MB, more than the " +
                  std::to_string(max_total_size >> 20) + " MB one archive may: " + shown_err(o.archive));
        return pkunzip_unsupported;
    }
    // Refused before a byte is written, rather than a disk filled to the
    // last member: in the page the folders are its memory, which says its
    // room here.
    uint64_t room = 0;
    if (free_room(o.folder, room) && total > room) {
        fail_line("Members would write " + amount(total) + ", more than the " + amount(room) + " free in " +
                  shown_err(o.folder) + ": " + shown_err(o.archive));
        return pkunzip_write_error;
    }
    say("Searching ZIP: " + shown_out(o.archive));
    const struct stat& archive_file = o.archive_file;
    int worst = pkunzip_ok;
    auto note = [&worst](int code) {
        if (code > worst) worst = code;
    };
    Folder_names folder_names = read_folder(o.folder);
    Spare_file spare;
    spare.folder = folder_fd.get();
    std::string stored;  // the member's name, read for its turn when long
    for (const Zip_member* m : chosen) {
        if (parent_gone()) return stop_for_parent();
        if (!member_name(archive, *m, stored)) {
            fail_line("Archive is truncated, not extracted: a member's name at " +
                      std::to_string(m->name_offset));
            note(pkunzip_bad_archive);
            continue;
        }
        if (!is_regular_file(*m)) {
            // Folders are made by nobody here; links and devices are refused.
            if (m->name_last != '/') {
                fail_line("Not a regular file, skipped: " + member_err(stored));
                note(pkunzip_warning);
            }
            continue;
        }
        const std::string name = safe_file_name(stored);
        if (name.empty()) {
            fail_line("Unsafe name, skipped: " + member_err(stored));
            note(pkunzip_warning);
            continue;
        }
        if (name.size() > NAME_MAX) {
            fail_line("Name too long, skipped: " + shown_err(stored.substr(0, 60)) + "...");
            note(pkunzip_warning);
            continue;
        }
        Zip_status status = Zip_status::ok;
        std::string message;
        const int code = extract_member(archive, *m, folder_fd.get(), spare, o.folder, folder_names, name,
                                        o.overwrite, archive_file, status, message);
        if (code == pkunzip_parent_gone) return stop_for_parent();
        switch (status) {
        case Zip_status::ok:
        case Zip_status::stopped: break;  // the write failed: told below
        case Zip_status::bad_crc:
            fail_line("Bad CRC, not extracted: " + member_err(stored));
            note(pkunzip_bad_data);
            continue;
        case Zip_status::unsupported:
            fail_line("Method " + std::to_string(m->method) +
                      " not supported, skipped: " + member_err(stored));
            note(pkunzip_unsupported);
            continue;
        case Zip_status::encrypted:
            fail_line("Member is encrypted (no password taken), skipped: " + member_err(stored));
            note(pkunzip_unsupported);
            continue;
        case Zip_status::zip64:
            fail_line("Zip64 sizes not supported, skipped: " + member_err(stored));
            note(pkunzip_unsupported);
            continue;
        case Zip_status::too_large:
            fail_line("Member too large, skipped: " + member_err(stored));
            note(pkunzip_unsupported);
            continue;
        case Zip_status::truncated:
            fail_line("Archive is truncated, not extracted: " + member_err(stored));
            note(pkunzip_bad_archive);
            continue;
        default:
            fail_line("Data are damaged, not extracted: " + member_err(stored));
            note(pkunzip_bad_data);
            continue;
        }
        if (code != pkunzip_ok) {
            fail_line(message);
            note(code);
            // A failed write (the disk full) fails every member after it too.
            if (code == pkunzip_write_error) break;
            continue;
        }
        say(std::string(extracting_verb(m->method)) + shown_out(name));
        // Two members whose names are one to DOS: the later replaces the
        // earlier, as on DOS, and says so.
        bool& written = folder_names[upper(name)].written;
        if (written) say("  Replaced a member of the same name extracted before: " + shown_out(name));
        written = true;
    }
    return worst;
}

int pkunzip_run(const std::vector<std::string>& args)
{
    parent_pid = getppid();
    Options o;
    if (!parse_options(args, o)) {
        fail_line("Usage: -v ARCHIVE [SPEC...] | [-o] ARCHIVE [FOLDER\\] [MEMBER...]");
        return pkunzip_usage;
    }
    Owned_file file;
    if (int code = open_archive(o.archive, file, o.archive_file); code != pkunzip_ok) return code;
    const Zip_source archive{fileno(file.get()), nullptr, static_cast<uint64_t>(o.archive_file.st_size)};
    std::vector<Zip_member> members;
    if (Zip_status status = read_directory(archive, members); status != Zip_status::ok)
        return archive_error(status, o.archive);
    return o.list ? list(o, archive, members) : extract(o, archive, members);
}
