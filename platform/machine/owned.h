// Owners of what a program borrows from the host: a file, a directory, a
// descriptor, a child process. A program's end unwinds as an exception from
// any wait (a time limit, a closed window, Ctrl+C), so each of these is given
// back by its owner's destructor instead of by a close on the normal path.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

struct Owned_file {
    FILE* file = nullptr;

    Owned_file() = default;
    explicit Owned_file(FILE* f) : file(f) {}
    ~Owned_file() { close(); }
    Owned_file(const Owned_file&) = delete;
    Owned_file& operator=(const Owned_file&) = delete;
    Owned_file(Owned_file&& o) noexcept : file(std::exchange(o.file, nullptr)) {}
    Owned_file& operator=(Owned_file&& o) noexcept
    {
        if (this != &o) {
            close();
            file = std::exchange(o.file, nullptr);
        }
        return *this;
    }
    FILE* get() const { return file; }
    explicit operator bool() const { return file != nullptr; }
    // Closes now; false when the close fails (buffered data that did not reach the disk).
    bool close()
    {
        FILE* f = std::exchange(file, nullptr);
        return f == nullptr || std::fclose(f) == 0;
    }
};

struct Owned_dir {
    DIR* dir = nullptr;

    explicit Owned_dir(DIR* d) : dir(d) {}
    ~Owned_dir()
    {
        if (dir != nullptr) closedir(dir);
    }
    Owned_dir(const Owned_dir&) = delete;
    Owned_dir& operator=(const Owned_dir&) = delete;
    DIR* get() const { return dir; }
    explicit operator bool() const { return dir != nullptr; }
};

struct Owned_fd {
    int fd = -1;

    Owned_fd() = default;
    explicit Owned_fd(int f) : fd(f) {}
    ~Owned_fd() { reset(); }
    Owned_fd(const Owned_fd&) = delete;
    Owned_fd& operator=(const Owned_fd&) = delete;
    Owned_fd(Owned_fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Owned_fd& operator=(Owned_fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    int get() const { return fd; }
    bool ok() const { return fd >= 0; }
    void reset(int f = -1)
    {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    // Hands the descriptor over to its next owner (fdopen, say), which closes it.
    int release() { return std::exchange(fd, -1); }
    // Closes now; false when the close fails (written bytes that did not reach the disk).
    bool close()
    {
        int f = std::exchange(fd, -1);
        return f < 0 || ::close(f) == 0;
    }
};

// A started child that must be waited for. Left unwaited (its parent ends
// while it runs), it gets a moment to end by itself, as every program on the
// machine does when the machine ends, and is killed after that: it is never
// left running unseen, nor as a zombie.
struct Owned_child {
    pid_t pid = -1;

    explicit Owned_child(pid_t p = -1) : pid(p) {}
    ~Owned_child() { end(); }
    Owned_child(const Owned_child&) = delete;
    Owned_child& operator=(const Owned_child&) = delete;
    Owned_child(Owned_child&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
    Owned_child& operator=(Owned_child&& o) noexcept
    {
        if (this != &o) {
            end();
            pid = std::exchange(o.pid, -1);
        }
        return *this;
    }
    // Waits for the child's end; false when it cannot be waited for (or
    // the owner holds none: never any other child of the process).
    bool wait(int& status)
    {
        pid_t p = std::exchange(pid, -1);
        if (p <= 0) return false;
        while (waitpid(p, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    // The child left unwaited: a second to end by itself, then killed; reaped either way.
    void end()
    {
        const pid_t p = std::exchange(pid, -1);
        if (p <= 0) return;
        int status = 0;
        for (int tries = 0; tries < 100; ++tries) {  // one second at most
            pid_t done = waitpid(p, &status, WNOHANG);
            if (done == p || (done < 0 && errno != EINTR)) return;
            timespec nap{0, 10 * 1000 * 1000};
            nanosleep(&nap, nullptr);
        }
        kill(p, SIGKILL);
        while (waitpid(p, &status, 0) < 0 && errno == EINTR) {}
    }
};
