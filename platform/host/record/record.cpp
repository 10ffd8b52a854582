// The host's side of a recording: takes the screen at every frame, the
// sound from the audio side's tap, and sends both through a socket to the
// recorder program, which encodes them. Three threads: the caller's (start,
// stop), the capture thread (the frames, by machine time or the host's) and
// the writer (the socket), with a bounded queue between the last two. On the
// real clock a full queue drops the frame; by machine time the capture
// waits for room, and so does the program waiting for that frame. Every
// wait on the recorder is bounded: one that takes nothing for a few seconds
// (stopped, hung) is given up, and so is its part file.
#include "platform/host/record/record.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/host/frontend.h"
#include "platform/host/record/record_wire.h"
#include "platform/machine/futex.h"
#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/retrace.h"
#include "platform/machine/spawn.h"
#include "platform/screen/render.h"

#ifndef PC_RECORDER_PATH
#define PC_RECORDER_PATH ""
#endif
// What to install for a recording (the build names the packages).
#ifndef PC_RECORDER_INSTALL
#define PC_RECORDER_INSTALL "install the recorder vorteq-record beside the program"
#endif

// The recorder program's name beside the pack's programs.
constexpr const char* recorder_name = "vorteq-record";
// Frames waiting for the socket: about a third of a second, 10 MB at most.
constexpr size_t queue_frames = 24;
// How long the recorder has to open its file and encoders.
constexpr int ready_wait_ms = 10000;
// How long the recorder may take nothing before it is given up (by machine
// time at any moment, in real time at the end: till then frames are dropped).
constexpr int stall_limit_ms = 5000;

// The socket to the recorder, and its process.
static Owned_fd sock;
static Owned_child helper;
static std::string recording_path;
// The part file the recorder said it writes: removed when it dies unfinished.
static std::string recording_part;
// The recorder has been reaped (the writer found it gone, or gave it up).
static std::atomic<bool> recorder_ended{false};
static Record_pace recording_pace = Record_pace::real_time;
static std::atomic<bool> running{false};
static std::atomic<bool> stopping{false};
// The writer could not send (the recorder is gone): everything else is dropped.
static std::atomic<bool> broken{false};
static std::thread capture_thread;
static std::thread writer_thread;

// The messages for the socket; frames counted apart, as only they are bounded.
static std::mutex queue_lock;
static std::condition_variable queue_changed;
static std::deque<std::vector<uint8_t>> queue;
static size_t queued_frames = 0;
static long long frames_taken = 0;
static long long frames_dropped = 0;

bool record_extension_known(const std::string& path) { return record_format_of(path.c_str()) != nullptr; }

std::string record_free_name(const std::string& folder, const char* program, const char* extension)
{
    std::string stem = program && *program ? program : "VORTEQ";
    size_t dot = stem.find('.');
    if (dot != std::string::npos && dot > 0) stem.erase(dot);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "_%03d", n);
        std::string path = (folder.empty() ? "" : folder + "/") + stem + name + extension;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
    }
    return "";
}

// --- The queue ---------------------------------------------------------------------

static void push(std::vector<uint8_t>&& message, bool frame)
{
    {
        std::lock_guard<std::mutex> hold(queue_lock);
        queue.push_back(std::move(message));
        if (frame) ++queued_frames;
    }
    queue_changed.notify_all();
}

// Room for one more frame: at once on the real clock (false: dropped),
// waiting by machine time.
static bool room_for_frame()
{
    std::unique_lock<std::mutex> hold(queue_lock);
    if (recording_pace == Record_pace::real_time) return queued_frames < queue_frames && !broken.load();
    queue_changed.wait(hold, [] { return queued_frames < queue_frames || broken.load() || stopping.load(); });
    return !broken.load() && queued_frames < queue_frames;
}

static bool recorder_finished(bool give_up = false);

enum class Sent { all, gone, stalled };

// By machine time, or once the recording stops, a recorder that takes no
// byte for stall_limit_ms has stalled; in real time till then it may take
// its time (the capture drops the frames meanwhile).
static Sent send_all(const uint8_t* p, size_t n)
{
    using steady = std::chrono::steady_clock;
    auto progress = steady::now();
    while (n > 0) {
        ssize_t sent = send(sock.get(), p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            p += sent;
            n -= static_cast<size_t>(sent);
            progress = steady::now();
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Sent::gone;
        const auto now = steady::now();
        if (recording_pace == Record_pace::real_time && !stopping.load()) progress = now;
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress).count();
        if (idle >= stall_limit_ms) return Sent::stalled;
        pollfd room{sock.get(), POLLOUT, 0};
        poll(&room, 1, static_cast<int>(std::min<long long>(stall_limit_ms - idle, 100)));
    }
    return Sent::all;
}

// The recorder is gone or has stalled: it is reaped (given up: killed
// first), nothing of its file is kept, and the programs run on.
static void recording_broke(Sent why)
{
    {
        std::lock_guard<std::mutex> hold(queue_lock);
        broken.store(true);
    }
    queue_changed.notify_all();
    recorder_finished(why == Sent::stalled);
    recorder_ended.store(true);
}

static void writer_loop()
{
    for (;;) {
        std::vector<uint8_t> message;
        {
            std::unique_lock<std::mutex> hold(queue_lock);
            queue_changed.wait(hold, [] { return !queue.empty(); });
            message = std::move(queue.front());
            queue.pop_front();
        }
        bool frame = !message.empty() && message[0] == wire_frame;
        bool end = !message.empty() && message[0] == wire_end;
        if (!broken.load()) {
            Sent sent = send_all(message.data(), message.size());
            if (sent != Sent::all) recording_broke(sent);
        }
        {
            std::lock_guard<std::mutex> hold(queue_lock);
            if (frame) --queued_frames;
        }
        queue_changed.notify_all();
        if (end) return;
    }
}

// --- The picture and the sound ----------------------------------------------------

// `frame` is the capture thread's own, on its stack.
static void take_frame(Indexed_frame& frame, int64_t pts, bool blink_on, bool cursor_on)
{
    const Machine* m = machine();
    if (!m) return;
    if (!room_for_frame()) {
        if (!broken.load()) ++frames_dropped;
        return;
    }
    render_screen_indexed(*m, frame, blink_on, cursor_on);
    push(wire_frame_message(pts, frame.width, frame.height, frame.palette, frame.pixels), true);
    ++frames_taken;
}

static void on_samples(const int16_t* samples, int frames)
{
    if (!running.load() || stopping.load() || broken.load() || frames <= 0) return;
    push(wire_samples_message(samples, frames), false);
}

// By machine time: frame k at retrace k, taken when a program's wait
// reaches that moment (clock.cpp stops there until it is taken). The
// picture is the shot's (blink and cursor in their on phase).
static void capture_by_machine_time()
{
    Machine& m = *machine();
    Indexed_frame frame;
    int64_t k = 0;
    while (!stopping.load() && !broken.load()) {
        uint32_t seen = m.record.serial.load();
        if (m.clock.virtual_us.load() >= m.record.frame_us.load()) {
            take_frame(frame, k, true, true);
            ++k;
            m.record.frame_us.store(retrace_start_us(k));
            m.record.serial.fetch_add(1);
            futex_wake_all(&m.record.serial);
            continue;
        }
        timespec look{0, 100000000};
        futex_wait(&m.record.serial, seen, &look);
    }
    // No more frames are taken: a program waiting for one goes on.
    m.record.active.store(0);
    m.record.serial.fetch_add(1);
    futex_wake_all(&m.record.serial);
}

// In real time: a frame every 70th of a second of the host's time, blinking
// as the window does.
static void capture_in_real_time()
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    Indexed_frame frame;
    for (int64_t k = 0; !stopping.load() && !broken.load(); ++k) {
        auto due = start + std::chrono::microseconds(retrace_start_us(k));
        auto now = clock::now();
        if (due > now) {
            std::unique_lock<std::mutex> hold(queue_lock);
            queue_changed.wait_until(hold, due, [] { return stopping.load() || broken.load(); });
            if (stopping.load() || broken.load()) break;
        } else if (now - due > std::chrono::microseconds(retrace_period_us)) {
            // Asleep for more than a frame (a slow host): those frames are dropped.
            int64_t behind =
                retrace_index(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count());
            frames_dropped += behind - k;
            k = behind;
        }
        Blink_phases phases = blink_phases(clock::now() - start);
        take_frame(frame, k, phases.text_on, phases.cursor_on);
    }
}

// --- The recorder program -----------------------------------------------------------

// Beside the running program, as COMMAND.COM is found; else the one the
// build made.
static std::string recorder_program()
{
    std::string beside = program_beside_self(recorder_name);
    if (!beside.empty()) return beside;
    std::string built = PC_RECORDER_PATH;
    return !built.empty() && regular_file_exists(built) ? built : "";
}

// `n` bytes from the recorder by `deadline`; `late` when the deadline came first.
static bool recv_by(void* p, size_t n, std::chrono::steady_clock::time_point deadline, bool& late)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd in{sock.get(), POLLIN, 0};
        late = left.count() <= 0 || poll(&in, 1, static_cast<int>(left.count())) == 0;
        if (late) return false;
        ssize_t got = recv(sock.get(), b, n, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        b += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// A part file beside the recording, PATH.*.part, as only the recorder makes:
// the one name the host ever removes for it.
static bool part_of_recording(const std::string& part)
{
    const std::string head = recording_path + ".";
    return part.size() > head.size() + 5 && part.compare(0, head.size(), head) == 0 &&
           part.ends_with(".part") && part.find('/', head.size()) == std::string::npos;
}

// Waits up to `ms` for the recorder's word that its file is open, with the
// name of its part file; `late` when it gave none in time.
static bool recorder_ready(int ms, bool& late)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t word = 0;
    uint32_t n = 0;
    late = false;
    if (!recv_by(&word, 1, deadline, late) || word != wire_ready || !recv_by(&n, 4, deadline, late) ||
        n > wire_max_name)
        return false;
    std::string part(n, '\0');
    if (!recv_by(part.data(), n, deadline, late) || !part_of_recording(part)) return false;
    recording_part = part;
    return true;
}

// The recorder's CPU time in clock ticks; -1 when it cannot be read.
static long long recorder_cpu(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    Owned_fd fd(open(name, O_RDONLY | O_CLOEXEC));
    char text[1024];
    ssize_t n = fd.ok() ? read(fd.get(), text, sizeof text - 1) : -1;
    if (n <= 0) return -1;
    text[n] = '\0';
    // After the name in parentheses: state, then utime and stime as the 12th and 13th.
    const char* p = std::strrchr(text, ')');
    unsigned long long user = 0, system = 0;
    if (!p ||
        std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return -1;
    return static_cast<long long>(user + system);
}

// Waits for the recorder's end while it works; one that does no work for
// stall_limit_ms (stopped, hung) is killed. True when it had to be.
static bool reap_recorder(int& status)
{
    using steady = std::chrono::steady_clock;
    const pid_t pid = helper.pid;
    if (pid <= 0) return false;
    // Its end wakes a poll on a pidfd; between ends the CPU it has used says
    // whether it is still at work. Without pidfds, a look every 20 ms.
    Owned_fd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    long long cpu = recorder_cpu(pid);
    auto progress = steady::now();
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            helper.pid = -1;
            return false;
        }
        if (ended.ok()) {
            pollfd p{ended.get(), POLLIN, 0};
            poll(&p, 1, 250);
        } else {
            timespec nap{0, 20 * 1000 * 1000};
            nanosleep(&nap, nullptr);
        }
        long long now_cpu = recorder_cpu(pid);
        if (now_cpu != cpu) {
            cpu = now_cpu;
            progress = steady::now();
        } else if (steady::now() - progress >= std::chrono::milliseconds(stall_limit_ms)) {
            kill(pid, SIGKILL);
            helper.wait(status);
            return true;
        }
    }
}

// The recorder's end (given up: killed first): true when it finished the
// file. Otherwise its part file is removed and the run is told in one line,
// unless the recorder failed on its own and has said why itself.
static bool recorder_finished(bool give_up)
{
    int status = 0;
    if (give_up && helper.pid > 0) kill(helper.pid, SIGKILL);
    const bool stalled = reap_recorder(status) || give_up;
    if (!stalled && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const bool part_removed = !recording_part.empty() && unlink(recording_part.c_str()) == 0;
    struct stat st {};
    if (!stalled && WIFSIGNALED(status) && !part_removed && !recording_part.empty() &&
        lstat(recording_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return true;  // killed once its file was in place
    if (stalled)
        std::fprintf(stderr, "pc: recording to %s given up: the recorder took nothing for %d s\n",
                     recording_path.c_str(), stall_limit_ms / 1000);
    else if (WIFSIGNALED(status))
        std::fprintf(stderr, "pc: recording to %s lost: the recorder ended by signal %d\n",
                     recording_path.c_str(), WTERMSIG(status));
    return false;
}

// The recorder is not there, or the loader could not give it FFmpeg's
// libraries (its exit 127): one line of what to install.
static void say_recorder_missing(const std::string& path)
{
    std::fprintf(stderr, "pc: cannot record to %s: recording needs FFmpeg's libraries: %s\n", path.c_str(),
                 PC_RECORDER_INSTALL);
}

static bool start_recorder(const std::string& path, Record_pace pace)
{
    std::string program = recorder_program();
    if (program.empty()) {
        say_recorder_missing(path);
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "pc: cannot record to %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    Owned_fd ours(pair[0]);
    Owned_fd theirs(pair[1]);
    // Big enough for a few frames, so a quick recorder never waits on us.
    int buffer = 4 << 20;
    setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    Child_plan plan;
    plan.program = program;
    plan.args = {path, pace == Record_pace::machine_time ? "exact" : "live"};
    plan.fds = {{theirs.get(), 0}};
    // Nothing else of the host's: the machine's lock held by the recorder
    // would keep a dead host's machine from being cleaned up.
    plan.only_these_fds = true;
    std::string why;
    Owned_child started = spawn_child(plan, why);
    theirs.reset();
    if (started.pid <= 0) {
        std::fprintf(stderr, "pc: cannot record to %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    sock = std::move(ours);
    helper = std::move(started);
    recording_path = path;
    recording_part.clear();
    recorder_ended.store(false);
    bool late = false;
    if (recorder_ready(ready_wait_ms, late)) return true;
    // It has said why, or it hangs: either way nothing is recorded.
    sock.reset();
    int status = 0;
    if (late)
        std::fprintf(stderr, "pc: cannot record to %s: the recorder gave no word in %d s\n", path.c_str(),
                     ready_wait_ms / 1000);
    kill(helper.pid, SIGKILL);
    helper.wait(status);
    // The loader's exit 127: the recorder's libraries are missing.
    if (!late && WIFEXITED(status) && WEXITSTATUS(status) == 127) say_recorder_missing(path);
    return false;
}

// --- Interface ------------------------------------------------------------------------

bool record_running() { return running.load(); }

// A process that exits while a recording runs (Xlib ends it when the X
// server goes) finishes the file first, before this module's state is
// destroyed under the threads that use it.
static void stop_at_exit() { record_stop(); }

bool record_start(const std::string& path, Record_pace pace)
{
    record_stop();
    static bool exit_hooked = false;
    if (!exit_hooked) exit_hooked = std::atexit(stop_at_exit) == 0;
    Machine* m = machine();
    if (!m) return false;
    if (!record_extension_known(path)) {
        std::fprintf(stderr, "pc: cannot record to %s: the name must end in .mkv, .webm or .mp4\n",
                     path.c_str());
        return false;
    }
    if (pace == Record_pace::machine_time && m->clock.mode != Clock_mode::virtual_time)
        pace = Record_pace::real_time;
    if (!start_recorder(path, pace)) return false;
    recording_pace = pace;
    stopping.store(false);
    broken.store(false);
    frames_taken = frames_dropped = 0;
    queued_frames = 0;
    queue.clear();
    running.store(true);
    audio_set_tap(on_samples);
    writer_thread = std::thread(writer_loop);
    if (pace == Record_pace::machine_time) {
        m->record.frame_us.store(0);
        m->record.active.store(1);
        capture_thread = std::thread(capture_by_machine_time);
    } else {
        capture_thread = std::thread(capture_in_real_time);
    }
    host_wake_front_end();  // for the title
    return true;
}

void record_stop()
{
    if (!running.load()) return;
    stopping.store(true);
    queue_changed.notify_all();
    if (Machine* m = machine()) {
        // The programs waiting for a frame go on.
        m->record.active.store(0);
        m->record.serial.fetch_add(1);
        futex_wake_all(&m->record.serial);
    }
    if (capture_thread.joinable()) capture_thread.join();
    audio_set_tap(nullptr);
    push(wire_end_message(), false);
    writer_thread.join();
    running.store(false);
    // The recorder finishes the file once it has read the end.
    shutdown(sock.get(), SHUT_WR);
    bool whole = !recorder_ended.load() && recorder_finished();
    sock.reset();
    {
        std::lock_guard<std::mutex> hold(queue_lock);
        queue.clear();
        queued_frames = 0;
    }
    if (whole && frames_dropped > 0)
        std::fprintf(stderr, "pc: %s: %lld of %lld frames dropped (the encoder could not keep up)\n",
                     recording_path.c_str(), frames_dropped, frames_taken + frames_dropped);
    host_wake_front_end();
}

void record_toggle(const std::string& folder)
{
    if (running.load()) {
        record_stop();
        return;
    }
    std::string path = record_free_name(folder, host_program_name(), ".webm");
    if (path.empty()) {
        std::fprintf(stderr, "pc: no free recording name left (999 taken)\n");
        return;
    }
    record_start(path, Record_pace::real_time);
}
