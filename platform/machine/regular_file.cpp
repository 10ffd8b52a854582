// Opening a name that must be a regular file, without waiting on a FIFO or
// a device: opened non-blocking, checked on the open file, then made blocking.
#include "platform/machine/regular_file.h"

#include <cerrno>
#include <fcntl.h>

// Closes `fd` and gives back nothing, with errno `err` (the close may not change it).
static Owned_fd refused(Owned_fd& fd, int err)
{
    fd.reset();
    errno = err;
    return Owned_fd();
}

Owned_fd open_regular_file(const char* path, int flags, struct stat& st)
{
    st = {};
    Owned_fd fd(open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.ok()) return fd;
    if (fstat(fd.get(), &st) != 0) {
        int err = errno;
        st = {};
        return refused(fd, err);
    }
    if (!S_ISREG(st.st_mode)) return refused(fd, EACCES);
    if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return refused(fd, errno);
    return fd;
}
