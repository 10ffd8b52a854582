// The machine's table of aliases in a file of its own.
//
// Layout (native byte order; the file never leaves the machine):
//   8 bytes "DOSALIAS", u32 version, u32 payload size, u64 FNV-1a of the payload
//   payload: u32 folders; each: u16 key size, key, u32 bindings;
//            each binding: u16 host name size, host name, u8 alias size, alias
// A writer replaces the file whole (a new file renamed over it) under the
// lock of "aliases.lock" beside it, so a reader sees one whole table; the
// checksum and the checks on every field catch the rest.

#include "platform/dos/alias_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include "platform/dos/names.h"
#include "platform/machine/owned.h"

namespace {
constexpr char store_magic[8] = {'D', 'O', 'S', 'A', 'L', 'I', 'A', 'S'};
constexpr uint32_t store_version = 1;
constexpr std::size_t header_bytes = 8 + 4 + 4 + 8;
// A host name is at most NAME_MAX bytes; a folder's key is its device,
// inode and path.
constexpr std::size_t max_host_bytes = 255;
constexpr std::size_t max_key_bytes = 8192;

uint64_t fnv1a(const char* data, std::size_t size)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<uint8_t>(data[i])) * 0x100000001B3ull;
    return h;
}

// Reads fields off the bytes, failing once for good at the first shortfall.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
    bool ok = true;

    template <typename T>
    T number()
    {
        T v{};
        if (!ok || bytes.size() - at < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text(std::size_t size)
    {
        if (!ok || bytes.size() - at < size) {
            ok = false;
            return "";
        }
        std::string s = bytes.substr(at, size);
        at += size;
        return s;
    }
};

template <typename T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// An alias as the generator makes them: 8.3, upper case.
bool is_alias(const std::string& alias)
{
    if (!dos_fits_83(alias)) return false;
    for (char c : alias)
        if (dos_upper(c) != c) return false;
    return true;
}

bool is_host_name(const std::string& host)
{
    return !host.empty() && host.size() <= max_host_bytes && host.find('/') == std::string::npos &&
           host.find('\0') == std::string::npos;
}

std::size_t entry_count(const Alias_store& store)
{
    std::size_t n = 0;
    for (const auto& [key, table] : store) n += table.size();
    return n;
}

// The table in `bytes` into `store`, which may be left part filled.
bool parse(const std::string& bytes, Alias_store& store)
{
    if (bytes.size() < header_bytes || bytes.size() > header_bytes + alias_store_max_bytes ||
        std::memcmp(bytes.data(), store_magic, sizeof store_magic) != 0)
        return false;
    Reader r{bytes, sizeof store_magic};
    const auto version = r.number<uint32_t>();
    const auto payload = r.number<uint32_t>();
    const auto sum = r.number<uint64_t>();
    if (version != store_version || payload != bytes.size() - header_bytes ||
        sum != fnv1a(bytes.data() + header_bytes, payload))
        return false;
    std::size_t entries = 0;
    const auto folders = r.number<uint32_t>();
    for (uint32_t f = 0; r.ok && f < folders; ++f) {
        const auto key_size = r.number<uint16_t>();
        const std::string key = r.text(key_size);
        const auto bindings = r.number<uint32_t>();
        if (!r.ok || key.empty() || key_size > max_key_bytes || store.count(key) ||
            bindings > alias_store_max_entries - entries)
            return false;
        Dos_alias_table& table = store[key];
        std::set<std::string> aliases;
        for (uint32_t b = 0; b < bindings; ++b) {
            const std::string host = r.text(r.number<uint16_t>());
            const std::string alias = r.text(r.number<uint8_t>());
            // Two files under one alias, or one file under two, would make
            // the table's answer depend on who asks.
            if (!r.ok || !is_host_name(host) || !is_alias(alias) || !aliases.insert(alias).second ||
                !table.emplace(host, alias).second)
                return false;
        }
        entries += bindings;
    }
    return r.ok && r.at == bytes.size();
}
}  // namespace

bool alias_store_parse(const std::string& bytes, Alias_store& store)
{
    store.clear();
    if (parse(bytes, store)) return true;
    store.clear();
    return false;
}

std::string alias_store_bytes(const Alias_store& store)
{
    std::string payload;
    put<uint32_t>(payload, static_cast<uint32_t>(store.size()));
    for (const auto& [key, table] : store) {
        put<uint16_t>(payload, static_cast<uint16_t>(key.size()));
        payload += key;
        put<uint32_t>(payload, static_cast<uint32_t>(table.size()));
        for (const auto& [host, alias] : table) {
            put<uint16_t>(payload, static_cast<uint16_t>(host.size()));
            payload += host;
            put<uint8_t>(payload, static_cast<uint8_t>(alias.size()));
            payload += alias;
        }
    }
    std::string out(store_magic, sizeof store_magic);
    put<uint32_t>(out, store_version);
    put<uint32_t>(out, static_cast<uint32_t>(payload.size()));
    put<uint64_t>(out, fnv1a(payload.data(), payload.size()));
    return out + payload;
}

namespace {
// A regular file of this user, opened without following a link.
Owned_fd open_own_file(const std::string& path, int flags)
{
    Owned_fd fd(open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat st {};
    if (fd.ok() && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        errno = EACCES;
        return Owned_fd();
    }
    return fd;
}

// The table's lock: a file beside it that is never replaced, so every
// program locks the same one whatever writers have renamed meanwhile.
Owned_fd lock_table(const std::string& path, bool exclusive)
{
    Owned_fd fd = open_own_file(path + ".lock", O_RDWR | O_CREAT);
    if (!fd.ok()) return fd;
    int locked;
    do locked = flock(fd.get(), exclusive ? LOCK_EX : LOCK_SH);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) return Owned_fd();
    return fd;
}

bool read_all(int fd, std::string& bytes)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<std::size_t>(st.st_size) > header_bytes + alias_store_max_bytes)
        return false;
    bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The table in the file at `path`, under its lock; no file yet is an empty table.
bool load(const std::string& path, Alias_store& store)
{
    store.clear();
    Owned_fd fd = open_own_file(path, O_RDONLY);
    if (!fd.ok()) return errno == ENOENT;
    std::string bytes;
    return read_all(fd.get(), bytes) && alias_store_parse(bytes, store);
}

// Writes the table as a new file and renames it over the old one.
bool replace(const std::string& path, const std::string& bytes)
{
    const std::string fresh = path + ".new";
    Owned_fd fd = open_own_file(fresh, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd.ok()) return false;
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = write(fd.get(), bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    const bool written = put == bytes.size() && close(fd.release()) == 0;
    if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}
}  // namespace

bool alias_store_read(const std::string& path, const std::string& folder, Dos_alias_table& table)
{
    table.clear();
    if (path.empty()) return false;
    Owned_fd lock = lock_table(path, false);
    // A machine whose folder is gone has handed nothing out.
    if (!lock.ok()) return errno == ENOENT;
    Alias_store store;
    if (!load(path, store)) return false;
    auto found = store.find(folder);
    if (found != store.end()) table = std::move(found->second);
    return true;
}

bool alias_store_update(const std::string& path, const std::string& folder,
                        const std::function<Dos_alias_table(const Dos_alias_table&)>& hand_out)
{
    Owned_fd lock = path.empty() ? Owned_fd() : lock_table(path, true);
    Alias_store store;
    const bool usable = lock.ok() && load(path, store);
    if (!usable) store.clear();
    const auto kept = store.find(folder);
    const Dos_alias_table added = hand_out(kept == store.end() ? Dos_alias_table{} : kept->second);
    if (!usable || folder.empty() || folder.size() > max_key_bytes) return false;
    if (added.empty()) return true;
    Dos_alias_table& table = store[folder];
    std::set<std::string> taken;
    for (const auto& [host, alias] : table) taken.insert(alias);
    bool grew = false;
    for (const auto& [host, alias] : added) {
        if (!is_host_name(host) || !is_alias(alias) || table.count(host) || taken.count(alias)) continue;
        table.emplace(host, alias);
        taken.insert(alias);
        grew = true;
    }
    if (!grew) return true;
    if (entry_count(store) > alias_store_max_entries) return false;
    const std::string bytes = alias_store_bytes(store);
    if (bytes.size() > header_bytes + alias_store_max_bytes) return false;
    return replace(path, bytes);
}
