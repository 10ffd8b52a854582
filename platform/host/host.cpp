// The program entry of every program of the pack. The first program started
// creates the machine and becomes its host: it reads the PC_* settings, shows
// the machine through a front end on the main thread and runs the program on
// a second thread. A program started from it attaches to the same machine and
// runs on its own main thread, showing nothing itself.
#include "platform/host/host.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/host/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/help.h"
#include "platform/host/render.h"
#include "platform/host/shot.h"
#include "platform/host/term_text.h"
#include "platform/machine/cp437.h"
#include "platform/machine/futex.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/video_modes.h"

#ifndef PC_COMMAND_PATH
#define PC_COMMAND_PATH ""
#endif

// The program's command line, as DOS hands it over.
static int the_argc = 0;
// argv of the program (argv[0] is the program's own path).
static char** the_argv = nullptr;
// Set by the program thread when the program has ended.
static std::atomic<bool> program_done{false};
// Exit code of the program thread.
static int program_code = 0;

// Guards program_done for the watchdog's sleep.
static std::mutex done_mutex;
// Wakes the watchdog when the program ends.
static std::condition_variable done_signal;
// The program has not ended at the time limit after its grace: the host ends
// the process without waiting for the program's thread.
static std::atomic<bool> program_abandoned{false};

int program_argc() { return the_argc; }
char** program_argv() { return the_argv; }

bool host_program_done() { return program_done.load() || program_abandoned.load(); }

void host_request_quit(int exit_code) {
    Machine* m = machine();
    if (!m) return;
    uint32_t expected = 0;
    if (m->quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(exit_code) + 1)) ring_notify();
}

static void shot_hook(const char* name) { take_shot(name); }

// Runs the program to its end, whichever way it ends.
static int run_program(int (*program)(int, char**)) {
    try {
        return program(the_argc, the_argv);
    } catch (const Program_exit& e) {
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pc: the program failed: %s\n", e.what());
        return 1;
    }
}

// --- Settings ------------------------------------------------------------------

static bool parse_timeout(const char* text, int64_t& us) {
    errno = 0;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || ms < 0 || ms > LLONG_MAX / 1000) return false;
    us = ms * 1000;
    return true;
}

// Creates every missing folder on the way to `dir`.
static bool make_folders(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The shots folder as an absolute path, so a program that changes its
// directory still shoots into the folder the user named.
static bool set_shots_dir(Machine& m, std::string& error) {
    const char* env = std::getenv("PC_SHOTS");
    std::string dir = env && *env ? env : ".";
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            error = std::string("pc: cannot read the current directory: ") + std::strerror(errno);
            return false;
        }
        dir = std::string(cwd) + (dir == "." ? "" : "/" + dir);
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() >= sizeof m.shots_dir) {
        error = "pc: PC_SHOTS names a folder with too long a path";
        return false;
    }
    if (!make_folders(dir)) {
        error = "pc: cannot create the shots folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::memcpy(m.shots_dir, dir.c_str(), dir.size() + 1);
    return true;
}

static bool read_settings(Machine& m, std::string& error) {
    const char* clock = std::getenv("PC_CLOCK");
    if (!clock || !*clock || std::strcmp(clock, "real") == 0) {
        m.clock_mode = Clock_mode::real;
    } else if (std::strcmp(clock, "virtual") == 0) {
        m.clock_mode = Clock_mode::virtual_time;
        m.virtual_us.store(0);
    } else {
        error = std::string("pc: PC_CLOCK must be real or virtual, not \"") + clock + "\"";
        return false;
    }
    const char* timeout = std::getenv("PC_TIMEOUT");
    m.timeout_us = 0;
    if (timeout && *timeout && !parse_timeout(timeout, m.timeout_us)) {
        error = std::string("pc: PC_TIMEOUT must be a number of milliseconds, not \"") + timeout + "\"";
        return false;
    }
    const char* exit_shot = std::getenv("PC_EXIT_SHOT");
    if (exit_shot && (std::strchr(exit_shot, '/') || std::strstr(exit_shot, ".."))) {
        error = std::string("pc: PC_EXIT_SHOT \"") + exit_shot + "\" is not a plain file name (no '/' or '..')";
        return false;
    }
    if (!set_shots_dir(m, error)) return false;
    const char* keys = std::getenv("PC_KEYS");
    if (keys && *keys) {
        std::string why;
        if (!keyscript_load(keys, why)) {
            error = "pc: PC_KEYS: " + why;
            return false;
        }
    }
    return true;
}

static bool file_exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The pack's other programs (the archive tool, the intros) are found beside
// the running one, as DOS found them on the PATH: its folder leads the PATH.
static void put_program_folder_on_path() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    std::string folder(self, static_cast<size_t>(n));
    folder.erase(folder.rfind('/'));
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    if (rest == folder || rest.rfind(folder + ":", 0) == 0) return;
    setenv("PATH", (rest.empty() ? folder : folder + ":" + rest).c_str(), 1);
}

// As booting DOS did: COMSPEC names the command interpreter unless the user
// named one. The pack's own copy beside the program comes first, then the
// one in the build tree.
static void set_comspec() {
    const char* have = std::getenv("COMSPEC");
    if (have && *have) return;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        size_t slash = dir.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = dir.substr(0, slash) + "/COMMAND.COM";
            if (file_exists(beside)) {
                setenv("COMSPEC", beside.c_str(), 1);
                return;
            }
        }
    }
    std::string built = PC_COMMAND_PATH;
    if (!built.empty() && file_exists(built)) setenv("COMSPEC", built.c_str(), 1);
}

// --- Front ends -----------------------------------------------------------------

struct Front_end_choice {
    const Front_end* front_end;
    Display_kind kind;
};

static const Front_end* front_end_for(Display_kind kind) {
    switch (kind) {
        case Display_kind::window:
            return &window_front_end;
        case Display_kind::terminal:
            return &terminal_front_end;
        case Display_kind::headless:
            break;
    }
    return &headless_front_end;
}

static const char* kind_name(Display_kind kind) {
    switch (kind) {
        case Display_kind::window: return "window";
        case Display_kind::terminal: return "terminal";
        case Display_kind::headless: return "headless";
    }
    return "?";
}

// The kind named by PC_DISPLAY, or the default for this host.
static bool wanted_display(Display_kind& kind, std::string& error) {
    const char* name = std::getenv("PC_DISPLAY");
    if (name && *name) {
        if (std::strcmp(name, "window") == 0) kind = Display_kind::window;
        else if (std::strcmp(name, "terminal") == 0) kind = Display_kind::terminal;
        else if (std::strcmp(name, "headless") == 0) kind = Display_kind::headless;
        else {
            error = std::string("pc: PC_DISPLAY must be window, terminal or headless, not \"") + name + "\"";
            return false;
        }
        return true;
    }
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wayland && *wayland)) {
        kind = Display_kind::window;
    } else if (isatty(STDOUT_FILENO)) {
        kind = Display_kind::terminal;
    } else {
        kind = Display_kind::headless;
        std::fprintf(stderr, "pc: no display and no terminal: running headless\n");
    }
    return true;
}

// Opens the wanted front end, falling back window -> terminal -> headless.
static Front_end_choice open_front_end(Display_kind kind) {
    for (;;) {
        const Front_end* fe = front_end_for(kind);
        std::string why;
        if (fe->open(why)) return {fe, kind};
        Display_kind next = kind == Display_kind::window ? Display_kind::terminal : Display_kind::headless;
        if (kind == Display_kind::headless) {
            // The headless front end cannot fail; this only guards the loop.
            return {&headless_front_end, Display_kind::headless};
        }
        std::fprintf(stderr, "pc: %s front end unavailable (%s): using %s\n", kind_name(kind), why.c_str(),
                     kind_name(next));
        kind = next;
    }
}

// --- The last screen -------------------------------------------------------------

static void print_plain_screen() {
    std::string text = text_screen_utf8();
    // Drop the empty rows at the bottom; each kept row ends in '\n'.
    while (text.size() >= 1 && text.back() == '\n' && (text.size() == 1 || text[text.size() - 2] == '\n'))
        text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// As DOS left the last screen standing: the text screen goes to the terminal
// that started the host. A graphics screen has no text to leave.
static void print_last_screen() {
    const Machine* m = machine();
    if (!m) return;
    uint8_t mode = m->bios[bda_video_mode];
    if (mode == 0x13) return;
    if (isatty(STDOUT_FILENO)) {
        // Every cell in its own colours, so it reads the same on a light terminal.
        std::string text = text_screen_in_colour(*m);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        print_plain_screen();
    }
    std::fflush(stdout);
}

// --- Signals --------------------------------------------------------------------

// Ctrl+C or a kill ends the programs the ordinary way, so the machine file
// goes and the last screen is printed; a second signal acts at once.
static void on_signal(int sig) {
    Machine* m = machine();
    if (!m) return;
    uint32_t expected = 0;
    if (m->quit_code.compare_exchange_strong(expected, static_cast<uint32_t>(128 + sig) + 1)) ring_notify();
}

static void catch_signals() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// --- Time limit on the real clock --------------------------------------------------

// How long a program has, past the time limit, to notice the end by itself.
constexpr auto limit_grace = std::chrono::seconds(2);

// On the real clock the limit is the host's to keep: a program that never
// waits (a view at full speed) would otherwise never look at it. At the limit
// every program is asked to end; one that does not within the grace is ended
// with the host's process.
static void watch_time_limit(Machine& m) {
    int64_t left_us = m.timeout_us - machine_time_us();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(left_us > 0 ? left_us : 0);
    std::unique_lock<std::mutex> lock(done_mutex);
    if (done_signal.wait_until(lock, deadline, [] { return program_done.load(); })) return;
    uint32_t expected = 0;
    if (m.quit_code.compare_exchange_strong(expected, 124 + 1)) {
        std::fprintf(stderr, "pc: time limit of %lld ms reached\n", static_cast<long long>(m.timeout_us / 1000));
        ring_notify();
    }
    if (done_signal.wait_for(lock, limit_grace, [] { return program_done.load(); })) return;
    std::fprintf(stderr, "pc: the program did not end at the time limit: the host ends it\n");
    program_abandoned.store(true);
    m.frame_serial.fetch_add(1);
    futex_wake_all(&m.frame_serial);
}

// --- Entry ----------------------------------------------------------------------

// A program started with standard input, output or error closed would hand
// those numbers to the first file or pipe it opens (the machine, a child's
// output, the WAV file), which then takes what was meant for the closed one.
static void open_missing_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

static int run_as_child(int (*program)(int, char**)) {
    keyscript_shot_hook = shot_hook;
    return run_program(program);
}

static int run_as_host(int (*program)(int, char**)) {
    std::string error;
    if (!machine_create(error)) {
        std::fprintf(stderr, "pc: %s\n", error.c_str());
        return 1;
    }
    Machine& m = *machine();
    keyscript_shot_hook = shot_hook;
    Display_kind kind = Display_kind::headless;
    if (!read_settings(m, error) || !wanted_display(kind, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        machine_destroy();
        return 2;
    }
    put_program_folder_on_path();
    set_comspec();
    // Before the front end opens: the terminal chains its own handlers to these.
    catch_signals();
    Front_end_choice fe = open_front_end(kind);
    m.display = fe.kind;
    // Headless, PC_AUDIO_FILE takes the sound in place of the device.
    const char* wav = std::getenv("PC_AUDIO_FILE");
    bool to_file = fe.kind == Display_kind::headless && wav && *wav;
    audio_start(!to_file, to_file ? wav : nullptr);

    std::thread worker([program] {
        program_code = run_program(program);
        {
            std::lock_guard<std::mutex> lock(done_mutex);
            program_done.store(true);
        }
        done_signal.notify_all();
        // Wake a front end that sleeps on the machine.
        Machine* mc = machine();
        mc->frame_serial.fetch_add(1);
        futex_wake_all(&mc->frame_serial);
    });
    std::thread watchdog;
    if (m.clock_mode == Clock_mode::real && m.timeout_us > 0) watchdog = std::thread([&m] { watch_time_limit(m); });
    fe.front_end->run();
    if (program_abandoned.load()) {
        // The program's thread cannot be made to end: the process ends
        // around it, leaving nothing behind.
        fe.front_end->close();
        machine_destroy();
        std::fflush(nullptr);
        _exit(124);
    }
    worker.join();
    if (watchdog.joinable()) watchdog.join();
    // The sound first: it may be starting SDL's audio on its own thread,
    // which must be done before the front end shuts SDL's video down.
    audio_stop();
    fe.front_end->close();

    const char* exit_shot = std::getenv("PC_EXIT_SHOT");
    if (exit_shot && *exit_shot) take_shot(exit_shot);
    // Ended from outside (a time limit, the script used up in a child, a
    // closed window): the machine's code stands for every program.
    uint32_t quit = m.quit_code.load();
    int code = quit != 0 ? static_cast<int>(quit - 1) : program_code;
    // The file goes first (the mapping stays readable), so a closed pipe on
    // standard output cannot leave it behind.
    machine_destroy();
    print_last_screen();
    return code;
}

int pc_main(int argc, char** argv, int (*program)(int argc, char** argv)) {
    open_missing_standard_descriptors();
    // Only the whole command line asks: a DOS program takes its arguments as they are.
    if (help_requested(argc, argv)) {
        std::string text = help_text(argc > 0 ? argv[0] : nullptr);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    the_argc = argc;
    the_argv = argv;
    const char* inherited = std::getenv("PC_MACHINE");
    if (inherited && *inherited) {
        std::string error;
        if (machine_attach(error)) {
            // A machine whose host has gone (killed outright) shows nothing
            // and ends nothing: start afresh instead of running unseen.
            if (kill(machine()->host_pid, 0) == 0 || errno != ESRCH) return run_as_child(program);
            error = std::string("the machine ") + inherited + " has no host any more";
        }
        // A stale PC_MACHINE (its host gone) must not stop the program: start afresh.
        std::fprintf(stderr, "pc: %s: starting a machine of our own\n", error.c_str());
        unsetenv("PC_MACHINE");
    }
    return run_as_host(program);
}
