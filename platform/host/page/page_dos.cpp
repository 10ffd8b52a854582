// The page's side of the DOS layer: a program started in an instance of its
// own (the page has no processes), the child's output handed to its sleeping
// parent as it comes, and the host's standard error, the first program's.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/exec.h"
#include "platform/machine/futex.h"
#include "platform/machine/owned.h"

extern "C" {
// platform/host/page/page_library.js: the page starts the program in a
// fresh instance, carrying the machine and the DOS folder across, and
// resumes this one with its exit code (-1: no program of the pack).
// `onto_console`: its output is drawn here, so the page may hand it over
// as it comes (page_child_output).
int page_exec(char** argv, int argc, int onto_console);
// What the child printed (standard output and error) and is not drawn yet,
// copied into `buffer` up to `size` bytes; returns its whole length.
int page_exec_output(char* buffer, int size);
// The host's standard error, whichever program of the page writes: the
// first program's, as PC_HOST_STDERR carries it to a native child.
void page_host_stderr(const char* text, int size);
}

// The child's output as the native pipe's reader draws it, in pieces as it
// comes: the page hands this sleeping instance what a child that has no
// machine of its own (PKUNZIP) printed so far, whenever the child gives the
// browser its thread (dos_output_breath). Drawing never waits here, except
// a bell's beep: the bell and all after it wait for the child's end.
static Dos_output_decoder child_decoder;

extern "C" {
// Draws `size` bytes of the child's output; returns how many were drawn.
EMSCRIPTEN_KEEPALIVE int page_child_output(const uint8_t* bytes, int size)
{
    Dos_break_check_off own_output;
    int drawn = 0;
    while (drawn < size && bytes[drawn] != 7) dos_draw_output(child_decoder, bytes[drawn++]);
    return drawn;
}

// The machine block came back from the child, without what was drawn: the
// whole output is drawn again from its start.
EMSCRIPTEN_KEEPALIVE void page_child_output_forget() { child_decoder = Dos_output_decoder{}; }
}

// A child's argv: its path, then its arguments; `text` holds the strings.
static std::vector<char*> child_argv(const std::string& program, const std::vector<std::string>& args,
                                     std::vector<std::string>& text)
{
    text.assign(1, program);
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The page has no processes: the child runs in an instance of its own while
// this one sleeps; what it printed is drawn as it comes or when it has ended.
int dos_exec(const std::string& program, const std::vector<std::string>& args, const std::string& output_file,
             bool append_output)
{
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    bool onto_console = output_file.empty();
    Owned_fd out_fd;
    if (!onto_console) {
        out_fd.reset(dos_open_output(output_file, append_output));
        if (!out_fd.ok()) return -1;
    }
    std::vector<std::string> argv_text;
    std::vector<char*> argv = child_argv(program, args, argv_text);
    child_decoder = Dos_output_decoder{};
    int code = page_exec(argv.data(), static_cast<int>(argv_text.size()), onto_console ? 1 : 0);
    std::string output(static_cast<size_t>(page_exec_output(nullptr, 0)), '\0');
    page_exec_output(output.data(), static_cast<int>(output.size()));
    if (onto_console) {
        Dos_break_check_off own_output;
        for (char b : output) dos_draw_output(child_decoder, static_cast<uint8_t>(b));
        dos_draw_output_end(child_decoder);
    } else {
        for (size_t done = 0; done < output.size();) {
            ssize_t n = write(out_fd.get(), output.data() + done, output.size() - done);
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
    }
    return code;
}

void dos_write_host_stderr(const std::string& line)
{
    page_host_stderr(line.data(), static_cast<int>(line.size()));
}

void dos_output_breath()
{
    // At most one breath a frame: a long listing stays about as fast.
    static double last_ms = 0;
    const double now_ms = emscripten_get_now();
    if (now_ms - last_ms < 15) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // A zero wait on a word of our own: the page resumes us at once, after
    // drawing (futex.h).
    static std::atomic<uint32_t> breath{0};
    const timespec none{0, 0};
    futex_wait(&breath, 0, &none);
    last_ms = emscripten_get_now();
}
