// The shared machine block: creation, attachment and power-on state.
#include "platform/machine/machine.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <type_traits>
#include <unistd.h>

#include "platform/machine/held_folder.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/owned.h"
#include "platform/machine/video.h"

// Path of its file (empty for a private machine).
static std::string the_path;
// Folder holding the file, removed with it by the host.
static std::string the_dir;
// The host's descriptor of its machine file, held open with a lock on it for
// the host's life: a machine whose file nobody has locked has lost its host.
static Owned_fd host_lock;

static_assert(std::is_standard_layout_v<Machine>, "the block is read by offset");
constexpr const char* machine_folder_prefix = "pc-machine-";
// The viewer's folders for an archive's members (viewer/archive.cpp).
constexpr const char* extraction_folder_prefix = "viewer-member-";

const char* machine_path() { return the_path.c_str(); }

static int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static void init_block(Machine& m)
{
    std::memset(static_cast<void*>(&m), 0, sizeof(Machine));
    m.magic = machine_magic;
    m.version = machine_version;
    m.clock.mode = Clock_mode::real;
    m.clock.real_epoch_ns = monotonic_ns();
    m.clock.pace_factor.store(1);
    m.clock.pace_since_ns.store(m.clock.real_epoch_ns);
    m.clock.pace_base_us.store(0);
    m.clock.virtual_us.store(0);
    m.script.hold_until_us.store(-1);
    m.host.display = Display_kind::headless;
    m.host.pid = static_cast<int32_t>(getpid());
    std::strcpy(m.host.shots_dir, ".");
    machine_reset_hardware(m);
}

// Maps the machine file open on `fd`.
static Machine* map_machine(int fd, std::string& why)
{
    void* p = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        why = "cannot map the machine: " + std::string(std::strerror(errno));
        return nullptr;
    }
    return static_cast<Machine*>(p);
}

// Whether the machine in `dir` (a folder of ours) has lost its host: killed
// outright, it could not remove its own. Its file must be one of ours, of
// this version, with nobody holding the host's lock (the one sure sign: a
// host in another PID namespace has another number) and its host's number
// gone here too. Anything less sure is left alone.
static bool machine_is_stale(const std::string& dir, Owned_fd& lock)
{
    std::string path = dir + "/machine";
    Owned_fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return false;
    struct stat st {};
    uint32_t head[2] = {0, 0};
    int32_t pid = 0;
    bool stale =
        fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        st.st_size == static_cast<off_t>(sizeof(Machine)) && flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        pread(fd.get(), head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        head[0] == machine_magic && head[1] == machine_version &&
        pread(fd.get(), &pid, sizeof pid, offsetof(Machine, host.pid)) == static_cast<ssize_t>(sizeof pid) &&
        pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
    if (!stale) return false;
    lock = std::move(fd);
    return true;
}

// Removes a machine's folder: its block and what the programs of the machine
// kept beside it (the DOS layer's table of aliases).
static void remove_machine_folder(const std::string& dir) { remove_folder_whole(dir); }

// Removes the machine folders of this user under `base` whose host is gone,
// and the private folders that nobody holds.
static void remove_stale_machines(const std::string& base)
{
    Owned_dir d(opendir(base.c_str()));
    if (!d) return;
    while (dirent* e = readdir(d.get())) {
        if (std::strncmp(e->d_name, extraction_folder_prefix, std::strlen(extraction_folder_prefix)) == 0) {
            // Its owner holds a lock on it for its life: one nobody holds
            // was left by an owner killed outright.
            remove_unheld_folder(base + "/" + e->d_name);
            continue;
        }
        if (std::strncmp(e->d_name, machine_folder_prefix, std::strlen(machine_folder_prefix)) != 0) continue;
        std::string dir = base + "/" + e->d_name;
        struct stat st {};
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        // Held until the folder is gone, so no other host removes it meanwhile.
        Owned_fd lock;
        if (!machine_is_stale(dir, lock)) continue;
        remove_machine_folder(dir);
    }
}

// Undoes a creation that failed halfway.
static void abandon_creation(Owned_fd& fd)
{
    fd.reset();
    unlink(the_path.c_str());
    rmdir(the_dir.c_str());
    the_path.clear();
    the_dir.clear();
}

bool machine_create(std::string& why)
{
    const std::string base = temporary_base();
    remove_stale_machines(base);
    std::string buf = base + "/" + machine_folder_prefix + "XXXXXX";
    if (!mkdtemp(buf.data())) {
        why = "cannot create the machine folder: " + std::string(std::strerror(errno));
        return false;
    }
    the_dir = buf;
    the_path = the_dir + "/machine";
    Owned_fd fd(open(the_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok() || flock(fd.get(), LOCK_SH | LOCK_NB) != 0) {
        why = "cannot create the machine file: " + std::string(std::strerror(errno));
        abandon_creation(fd);
        return false;
    }
    // Every page is reserved now: a full folder is one clear message here,
    // not a bus error at the first write to a page that has no room.
    int reserved = posix_fallocate(fd.get(), 0, sizeof(Machine));
    if (reserved != 0) {
        why = "no room for the machine in " + base + " (" + std::to_string(sizeof(Machine) / 1024) +
              " KiB needed): " + std::strerror(reserved);
        abandon_creation(fd);
        return false;
    }
    Machine* m = map_machine(fd.get(), why);
    if (!m) {
        abandon_creation(fd);
        return false;
    }
    host_lock = std::move(fd);
    machine_use(m);
    init_block(*m);
    setenv("PC_MACHINE", the_path.c_str(), 1);
    return true;
}

bool machine_attach(std::string& why)
{
    const char* path = std::getenv("PC_MACHINE");
    if (!path || !*path) {
        why = "no machine to attach to";
        return false;
    }
    Owned_fd fd(open(path, O_RDWR | O_CLOEXEC));
    if (!fd.ok()) {
        why = std::string("cannot open the machine ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || st.st_size != static_cast<off_t>(sizeof(Machine))) {
        why = std::string("the machine ") + path + " is not one of ours";
        return false;
    }
    // The mapping keeps the file; the descriptor is not needed past it.
    Machine* m = map_machine(fd.get(), why);
    fd.reset();
    if (!m) return false;
    if (m->magic != machine_magic || m->version != machine_version) {
        munmap(m, sizeof(Machine));
        why = std::string("the machine ") + path + " is of another version";
        return false;
    }
    machine_use(m);
    the_path = path;
    return true;
}

void machine_create_private()
{
    void* p = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    machine_use(static_cast<Machine*>(p));
    the_path.clear();
    init_block(*machine());
}

void machine_destroy()
{
    if (!the_path.empty() && !the_dir.empty()) {
        remove_machine_folder(the_dir);
        the_dir.clear();
    }
    host_lock.reset();
}

void machine_reset_hardware(Machine& m)
{
    // The services act on this process's machine: point them at `m` meanwhile.
    Machine* saved = machine();
    machine_use(&m);
    std::memset(m.bios, 0, sizeof m.bios);
    ring_power_on(m);
    m.speaker.gate = 0;
    m.speaker.timer_divisor = 0;
    std::memset(m.vram, 0, sizeof m.vram);
    set_video_mode(3);
    machine_use(saved ? saved : &m);
}
