// The program entry of every program of the pack. The first program started
// creates the machine and becomes its host: it reads the PC_* settings, shows
// the machine through a front end on the main thread and runs the program on
// a second thread. A program started from it attaches to the same machine and
// runs on its own main thread, showing nothing itself.
#include "platform/host/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/audio/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/headless.h"
#include "platform/host/help.h"
#include "platform/host/record/record.h"
#include "platform/host/settings.h"
#include "platform/host/startup.h"
#include "platform/host/terminal/term_text.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/title.h"
#include "platform/host/window/window.h"
#include "platform/machine/cp437.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/machine/program_exit.h"
#include "platform/machine/video_modes.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"

#ifndef PC_COMMAND_PATH
#define PC_COMMAND_PATH ""
#endif

// Exit code of the program thread.
static int program_code = 0;

// Guards the program's end for the watchdog's sleep.
static std::mutex done_mutex;
// Wakes the watchdog when the program ends.
static std::condition_variable done_signal;

// Runs the program to its end, whichever way it ends.
static int run_program(int (*program)(int, char**))
{
    try {
        return program(program_argc(), program_argv());
    } catch (const Program_exit& e) {
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pc: the program failed: %s\n", e.what());
        return 1;
    }
}

// The pack's other programs (the archive tool, the intros) are found beside
// the running one, as DOS found them on the PATH: its folder leads the PATH.
static void put_program_folder_on_path()
{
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
static void set_comspec()
{
    const char* have = std::getenv("COMSPEC");
    if (have && *have) return;
    std::string beside = program_beside_self("COMMAND.COM");
    if (!beside.empty()) {
        setenv("COMSPEC", beside.c_str(), 1);
        return;
    }
    std::string built = PC_COMMAND_PATH;
    if (!built.empty() && regular_file_exists(built)) setenv("COMSPEC", built.c_str(), 1);
}

// --- Front ends -----------------------------------------------------------------

// The front ends in the slots of startup.h: one that cannot open hands over
// to the next. The headless one cannot fail.
static const Front_end* const front_ends[front_end_slots] = {&window_front_end, &terminal_front_end,
                                                             &headless_front_end};
constexpr int front_end_count = front_end_slots;

// The place in the table of the front end PC_DISPLAY names, or of the
// first that wants to be the default on this host.
static bool wanted_front_end(int& wanted, std::string& why)
{
    if (!front_end_named(host_settings().display, wanted, why)) return false;
    if (wanted >= 0) return true;
    wanted = front_end_count - 1;
    for (int i = 0; i < front_end_count; ++i) {
        if (front_ends[i]->wanted()) {
            wanted = i;
            break;
        }
    }
    if (front_ends[wanted] == &headless_front_end)
        std::fprintf(stderr, "pc: no display and no terminal: running headless\n");
    return true;
}

// Opens the wanted front end, falling back along the table.
static const Front_end* open_front_end(int wanted)
{
    for (int i = wanted; i + 1 < front_end_count; ++i) {
        std::string why;
        if (front_ends[i]->open(why)) return front_ends[i];
        say_front_end_unavailable(i, why.c_str(), i + 1);
    }
    const Front_end* last = front_ends[front_end_count - 1];
    std::string why;
    last->open(why);
    return last;
}

// --- The last screen -------------------------------------------------------------

static void print_plain_screen()
{
    std::string text = text_screen_utf8();
    // Drop the empty rows at the bottom; each kept row ends in '\n'.
    while (text.size() >= 1 && text.back() == '\n' && (text.size() == 1 || text[text.size() - 2] == '\n'))
        text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// As DOS left the last screen standing: the text screen goes to the terminal
// that started the host. A graphics screen has no text to leave.
static void print_last_screen()
{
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
static void on_signal(int sig) { host_request_end(128 + sig); }

static void catch_signals()
{
    struct sigaction sa {};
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
static void watch_time_limit(Machine& m)
{
    std::unique_lock<std::mutex> lock(done_mutex);
    // The limit is machine time: fast-forward brings it nearer, so the host's
    // moment of it is counted again now and then.
    for (int64_t left_us; (left_us = m.clock.timeout_us - machine_time_us()) > 0;) {
        auto look = std::chrono::microseconds(std::min<int64_t>(clock_host_us(left_us), 100000));
        if (done_signal.wait_for(lock, look, host_program_done)) return;
    }
    if (host_program_done()) return;
    char message[64];
    std::snprintf(message, sizeof message, "pc: time limit of %lld ms reached",
                  static_cast<long long>(m.clock.timeout_us / 1000));
    host_request_end(124, message);
    if (done_signal.wait_for(lock, limit_grace, host_program_done)) return;
    std::fprintf(stderr, "pc: the program did not end at the time limit: the host ends it\n");
    host_give_up_program();
}

// --- Entry ----------------------------------------------------------------------

// A program started with standard input, output or error closed would hand
// those numbers to the first file or pipe it opens (the machine, a child's
// output, the WAV file), which then takes what was meant for the closed one.
static void open_missing_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

static int run_as_child(int (*program)(int, char**))
{
    startup_shot_hook(nullptr);
    return run_program(program);
}

static int run_as_host(int (*program)(int, char**))
{
    std::string error;
    if (!machine_create(error)) {
        std::fprintf(stderr, "pc: %s\n", error.c_str());
        return 1;
    }
    Machine& m = *machine();
    startup_shot_hook(nullptr);
    int wanted = 0;
    if (!startup_settings(m, Shots_place::native, error) || !wanted_front_end(wanted, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        machine_destroy();
        return 2;
    }
    put_program_folder_on_path();
    set_comspec();
    // Before the front end opens: the terminal chains its own handlers to these.
    catch_signals();
    title_recording = record_running;
    const Front_end* fe = open_front_end(wanted);
    m.host.display = fe->kind;
    // Headless, PC_AUDIO_FILE takes the sound in place of the device, and
    // so does PC_RECORD's sound, rendered by machine time; frame-exact on
    // the virtual clock. Elsewhere the recording hears the device.
    const std::string& wav = host_settings().audio_file;
    const std::string& video = host_settings().record;
    bool headless = fe->kind == Display_kind::headless;
    bool to_file = headless && !wav.empty();
    bool recorded =
        !video.empty() && record_start(video, headless ? Record_pace::machine_time : Record_pace::real_time);
    const bool tapped = recorded && headless;
    audio_start(to_file ? Audio_request{Audio_sink::wav_file, wav.c_str(),
                                        tapped ? Audio_sink::tap : Audio_sink::silent}
                        : Audio_request{tapped ? Audio_sink::tap : Audio_sink::device});

    std::thread worker([program] {
        program_code = run_program(program);
        {
            std::lock_guard<std::mutex> lock(done_mutex);
            host_program_ended();
        }
        done_signal.notify_all();
    });
    std::thread watchdog;
    if (m.clock.mode == Clock_mode::real && m.clock.timeout_us > 0)
        watchdog = std::thread([&m] { watch_time_limit(m); });
    fe->run();
    if (host_program_given_up()) {
        // The program's thread cannot be made to end: the process ends
        // around it, leaving nothing behind.
        record_stop();
        fe->close();
        machine_destroy();
        std::fflush(nullptr);
        _exit(124);
    }
    worker.join();
    if (watchdog.joinable()) watchdog.join();
    // The sound first: it may be starting SDL's audio on its own thread,
    // which must be done before the front end shuts SDL's video down.
    audio_stop();
    // Its last sound is in: the recording is finished whole.
    record_stop();
    fe->close();

    startup_exit_shot();
    // Ended from outside (a time limit, the script used up in a child, a
    // closed window): the machine's code stands for every program.
    uint32_t quit = m.host.quit_code.load();
    int code = quit != 0 ? static_cast<int>(quit - 1) : program_code;
    // The file goes first (the mapping stays readable), so a closed pipe on
    // standard output cannot leave it behind.
    machine_destroy();
    print_last_screen();
    return code;
}

int pc_main(int argc, char** argv, int (*program)(int argc, char** argv))
{
    open_missing_standard_descriptors();
    // Only the whole command line asks: a DOS program takes its arguments as they are.
    if (help_shown_if_asked(argc, argv)) return 0;
    startup_keep_command_line(argc, argv);
    const char* inherited = std::getenv("PC_MACHINE");
    if (inherited && *inherited) {
        std::string error;
        if (machine_attach(error)) {
            // A machine whose host has gone (killed outright) shows nothing
            // and ends nothing: start afresh instead of running unseen.
            if (kill(machine()->host.pid, 0) == 0 || errno != ESRCH) return run_as_child(program);
            error = std::string("the machine ") + inherited + " has no host any more";
        }
        // A stale PC_MACHINE (its host gone) must not stop the program: start afresh.
        std::fprintf(stderr, "pc: %s: starting a machine of our own\n", error.c_str());
        unsetenv("PC_MACHINE");
    }
    return run_as_host(program);
}
