// Opening a name that must be a regular file. A name in a folder may stand
// for a FIFO, a device or a folder; such a one is seen on the open file
// before a byte moves, and the open never waits on it.
#pragma once

#include <sys/stat.h>

#include "platform/machine/owned.h"

// Opens `path` as open(2) with `flags` (O_NONBLOCK, O_NOCTTY and O_CLOEXEC
// added; a new file gets mode 0666 less the umask) and keeps it only when it
// is a regular file, then made blocking. `st` is the open file's status,
// st_mode 0 when the open or its fstat failed. Not ok, errno set, when it
// cannot be opened; errno EACCES when it is no regular file (what it is
// then stands in `st`).
Owned_fd open_regular_file(const char* path, int flags, struct stat& st);
