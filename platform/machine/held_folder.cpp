// Held private folders: made locked, removed by their owner, swept when
// nobody holds them.
#include "platform/machine/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string temporary_base()
{
    const char* env = std::getenv("TMPDIR");
    if (!env || !*env) return "/tmp";
    std::string base = env;
    if (base[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return "/tmp";
        base = std::string(cwd) + "/" + base;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// Renames `from` to `to` unless `to` exists: a folder renamed onto an empty
// one would take its place.
static bool rename_no_replace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the flag: the name looked at first.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool make_held_folder(const std::string& base, const std::string& stem, Held_folder& folder, std::string& why)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string hidden = base + "/." + stem + "XXXXXX";
        if (!mkdtemp(hidden.data())) {
            why = "cannot make a private folder in " + base + ": " + std::strerror(errno);
            return false;
        }
        Owned_fd fd(open(hidden.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok() || flock(fd.get(), LOCK_SH) != 0) {
            const int err = errno;
            rmdir(hidden.c_str());
            errno = err;
            why = "cannot hold a private folder in " + base + ": " + std::strerror(err);
            return false;
        }
        const std::string shown = base + "/" + hidden.substr(base.size() + 2);
        if (rename_no_replace(hidden, shown)) {
            folder.path = shown;
            folder.lock = std::move(fd);
            return true;
        }
        const int err = errno;
        rmdir(hidden.c_str());
        if (err != EEXIST && err != ENOTEMPTY) {
            errno = err;
            why = "cannot make a private folder in " + base + ": " + std::strerror(err);
            return false;
        }
    }
    errno = EEXIST;
    why = "cannot make a private folder in " + base + ": every name tried is taken";
    return false;
}

// Empties the folder open on `fd` without following a link anywhere:
// entries are removed by name relative to it, folders emptied likewise.
// False when something stays.
static bool empty_folder(Owned_fd fd, int depth)
{
    Owned_dir d(fdopendir(fd.get()));
    if (!d) return false;
    fd.release();  // the directory stream closes it now
    bool whole = true;
    while (dirent* e = readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st {};
        if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            whole = unlinkat(dirfd(d.get()), e->d_name, 0) == 0 && whole;
            continue;
        }
        Owned_fd sub(openat(dirfd(d.get()), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.ok() && depth < 8) empty_folder(std::move(sub), depth + 1);
        whole = unlinkat(dirfd(d.get()), e->d_name, AT_REMOVEDIR) == 0 && whole;
    }
    return whole;
}

bool remove_folder_whole(const std::string& dir)
{
    bool whole = false;
    Owned_fd contents(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (contents.ok()) whole = empty_folder(std::move(contents), 0);
    return rmdir(dir.c_str()) == 0 && whole;
}

bool remove_held_folder(Held_folder& folder)
{
    if (folder.path.empty()) return true;
    const bool whole = remove_folder_whole(folder.path);
    folder.lock.reset();
    folder.path.clear();
    return whole;
}

bool remove_unheld_folder(const std::string& dir)
{
    Owned_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) return false;
    // Kept until the folder is gone, so no owner can take it meanwhile.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    Owned_fd contents(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!contents.ok()) return false;
    empty_folder(std::move(contents), 0);
    return rmdir(dir.c_str()) == 0;
}
