// The shared machine block: creation, attachment and power-on state.
#include "platform/machine/machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/machine/keyboard.h"
#include "platform/machine/video.h"

// Path of its file (empty for a private machine).
static std::string the_path;
// Folder holding the file, removed with it by the host.
static std::string the_dir;

const char* machine_path() { return the_path.c_str(); }

static int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static void init_block(Machine& m) {
    std::memset(static_cast<void*>(&m), 0, sizeof(Machine));
    m.magic = machine_magic;
    m.version = machine_version;
    m.clock_mode = Clock_mode::real;
    m.real_epoch_ns = monotonic_ns();
    m.virtual_us.store(0);
    m.script_hold_until_us.store(-1);
    m.display = Display_kind::headless;
    m.host_pid = static_cast<int32_t>(getpid());
    std::strcpy(m.shots_dir, ".");
    machine_reset_hardware(m);
}

// Maps the machine file open on `fd` and closes the descriptor.
static Machine* map_machine(int fd, std::string& error) {
    void* p = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        error = "cannot map the machine: " + std::string(std::strerror(errno));
        return nullptr;
    }
    return static_cast<Machine*>(p);
}

bool machine_create(std::string& error) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pc-machine-XXXXXX";
    std::string buf = templ;
    if (!mkdtemp(buf.data())) {
        error = "cannot create the machine folder: " + std::string(std::strerror(errno));
        return false;
    }
    the_dir = buf;
    the_path = the_dir + "/machine";
    int fd = open(the_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(Machine)) != 0) {
        error = "cannot create the machine file: " + std::string(std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    Machine* m = map_machine(fd, error);
    if (!m) return false;
    machine_use(m);
    init_block(*m);
    setenv("PC_MACHINE", the_path.c_str(), 1);
    return true;
}

bool machine_attach(std::string& error) {
    const char* path = std::getenv("PC_MACHINE");
    if (!path || !*path) {
        error = "no machine to attach to";
        return false;
    }
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open the machine ") + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(Machine))) {
        close(fd);
        error = std::string("the machine ") + path + " is not one of ours";
        return false;
    }
    Machine* m = map_machine(fd, error);
    if (!m) return false;
    if (m->magic != machine_magic || m->version != machine_version) {
        munmap(m, sizeof(Machine));
        error = std::string("the machine ") + path + " is of another version";
        return false;
    }
    machine_use(m);
    the_path = path;
    return true;
}

void machine_create_private() {
    void* p = mmap(nullptr, sizeof(Machine), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    machine_use(static_cast<Machine*>(p));
    the_path.clear();
    init_block(*machine());
}

void machine_destroy() {
    if (!the_path.empty() && !the_dir.empty()) {
        unlink(the_path.c_str());
        rmdir(the_dir.c_str());
        the_dir.clear();
    }
}

void machine_reset_hardware(Machine& m) {
    // The services act on this process's machine: point them at `m` meanwhile.
    Machine* saved = machine();
    machine_use(&m);
    std::memset(m.bios, 0, sizeof m.bios);
    ring_power_on(m);
    m.speaker_gate = 0;
    m.timer_divisor = 0;
    std::memset(m.vram, 0, sizeof m.vram);
    set_video_mode(3);
    machine_use(saved ? saved : &m);
}
