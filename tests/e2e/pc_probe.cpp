// A small program of the machine for end-to-end tests of the host: each
// argument is one step, run in order.
//
//   text:ROW:STRING   write STRING at the start of text row ROW
//   attr:HEX          attribute of the text written from now on (07h at first)
//   echo:N            read N keys; characters go to row 10, their codes in hex to row 11
//   untilesc          read and echo keys until Esc
//   poll              wait for a key with key_pressed (a polling loop), then read it
//   delay:MS          wait MS milliseconds of machine time
//   put:ENTRY         leave a BIOS key entry (hex scan<<8|char) in the ring
//   child:A,B,...     run a copy of this program with the steps A B ... and wait;
//                     "child exit N" goes to row 20
//   mode:N            set video mode N
//   pixels            draw the x^y test pattern in mode 13h, DAC 1 = 63,32,0, and the
//                     time of day's low byte at pixel 0
//   spin              a frame loop that never ends
//   busy              a loop that never waits but looks whether the machine ends
//   hog               a loop that never waits and never looks
//   touch:NAME        create the file NAME in the current directory
//   rename:FROM:TO    rename the file FROM of the current directory to TO
//   remove:NAME       delete the file NAME of the current directory
//   beep:HZ:MS        sound the speaker at HZ for MS milliseconds
//   env:NAME          write the environment variable NAME's value to row 15
//   return:N, exit:N  end with N by returning, or through pc_exit
//   look              one key_pressed (a look at the keyboard; the key stays)
//   write:STRING      write STRING through the text console (break checking on)
//   spawn:A,B,...     start a copy of this program with the steps A B ... and go on
//   holdring:MS       take the keyboard ring's lock, create "held", and after MS ms
//                     of real time die by SIGKILL, still holding it
//   waitfile:NAME     sleep (real time) until the file NAME exists
//   pidfile:NAME      write this process's id to the file NAME
//   maps:NAME         copy this process's memory map (/proc/self/maps) into the file NAME
//   fault:KIND        a fault the sanitized build reports: leak (a block lost),
//                     overrun (a read past a block's end), overflow (of an int)
// Started with no arguments (as a program picked from the viewer's list), it
// takes its steps from the blank-separated words of PROBE_STEPS.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>  // environ
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"

// Next free column of the echo rows.
static int echo_column = 0;
// Attribute of everything written on the text screen.
static uint8_t text_attribute = 0x07;

static void write_at(int col, int row, const std::string& s)
{
    uint8_t* text = text_memory();
    for (size_t i = 0; i < s.size() && col + static_cast<int>(i) < 80; ++i) {
        text[(row * 80 + col + i) * 2] = static_cast<uint8_t>(s[i]);
        text[(row * 80 + col + i) * 2 + 1] = text_attribute;
    }
}

static void echo_key(uint8_t ch)
{
    if (echo_column >= 26) echo_column = 0;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", ch);
    write_at(echo_column, 10, std::string(1, static_cast<char>(ch ? ch : '~')));
    write_at(echo_column * 3, 11, hex);
    ++echo_column;
}

// Starts a copy of this program with the comma-separated steps; its id, or -1.
static pid_t start_child(const char* self, const std::string& steps)
{
    std::vector<std::string> args{self};
    size_t start = 0;
    for (;;) {
        size_t comma = steps.find(',', start);
        args.push_back(steps.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

static int run_child(const char* self, const std::string& steps)
{
    pid_t pid = start_child(self, steps);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int run_steps(int argc, char** argv);

// The steps of PROBE_STEPS, run as if they were the arguments.
static int probe_from_environment(char* self)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* c = std::getenv("PROBE_STEPS"); *c; ++c) {
        if (*c != ' ') word += *c;
        if ((*c == ' ' || c[1] == '\0') && !word.empty()) words.push_back(std::exchange(word, ""));
    }
    std::vector<char*> args{self};
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    return run_steps(static_cast<int>(words.size() + 1), args.data());
}

static int probe(int argc, char** argv)
{
    if (argc == 1 && std::getenv("PROBE_STEPS")) return probe_from_environment(argv[0]);
    return run_steps(argc, argv);
}

static int run_steps(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        std::string arg;
        size_t colon = step.find(':');
        if (colon != std::string::npos) {
            arg = step.substr(colon + 1);
            step = step.substr(0, colon);
        }
        if (step == "text") {
            size_t c = arg.find(':');
            write_at(0, std::atoi(arg.substr(0, c).c_str()), c == std::string::npos ? "" : arg.substr(c + 1));
        } else if (step == "attr") {
            text_attribute = static_cast<uint8_t>(std::strtoul(arg.c_str(), nullptr, 16));
        } else if (step == "echo") {
            for (int n = std::atoi(arg.c_str()); n > 0; --n) echo_key(read_key());
        } else if (step == "untilesc") {
            for (;;) {
                uint8_t ch = read_key();
                if (ch == 27) break;
                echo_key(ch);
            }
        } else if (step == "delay") {
            delay_ms(static_cast<unsigned>(std::strtoul(arg.c_str(), nullptr, 10)));
        } else if (step == "poll") {
            while (!key_pressed()) {}
            echo_key(read_key());
        } else if (step == "put") {
            ring_put(static_cast<uint16_t>(std::strtoul(arg.c_str(), nullptr, 16)));
        } else if (step == "child") {
            int code = run_child(argv[0], arg);
            write_at(0, 20, "child exit " + std::to_string(code));
        } else if (step == "mode") {
            set_video_mode(static_cast<uint8_t>(std::atoi(arg.c_str())));
        } else if (step == "pixels") {
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x)
                    vga_store(static_cast<uint16_t>(y * 320 + x), static_cast<uint8_t>(x ^ y));
            dac_write_entry(1, 63, 32, 0);
            vga_store(0, static_cast<uint8_t>(time_of_day_centis()));
        } else if (step == "spin") {
            for (;;) pace_frame();
        } else if (step == "busy") {
            for (;;) pc_check_quit();
        } else if (step == "hog") {
            for (;;) asm volatile("" ::: "memory");
        } else if (step == "touch") {
            if (FILE* f = std::fopen(arg.c_str(), "w")) std::fclose(f);
        } else if (step == "rename") {
            size_t c = arg.find(':');
            if (c == std::string::npos ||
                std::rename(arg.substr(0, c).c_str(), arg.substr(c + 1).c_str()) != 0)
                return 3;
        } else if (step == "remove") {
            if (std::remove(arg.c_str()) != 0) return 3;
        } else if (step == "beep") {
            size_t c = arg.find(':');
            speaker_tone(static_cast<unsigned>(std::atoi(arg.substr(0, c).c_str())));
            delay_ms(c == std::string::npos ? 0
                                            : static_cast<unsigned>(std::atoi(arg.substr(c + 1).c_str())));
            speaker_off();
        } else if (step == "env") {
            const char* value = std::getenv(arg.c_str());
            write_at(0, 15, value ? value : "(unset)");
        } else if (step == "look") {
            key_pressed();
        } else if (step == "write") {
            write_text(arg);
        } else if (step == "spawn") {
            if (start_child(argv[0], arg) < 0) return 3;
        } else if (step == "holdring") {
            pthread_mutex_lock(&machine()->keyboard.ring_lock);
            if (FILE* f = std::fopen("held", "w")) std::fclose(f);
            usleep(static_cast<useconds_t>(std::atoi(arg.c_str())) * 1000);
            raise(SIGKILL);
        } else if (step == "waitfile") {
            while (access(arg.c_str(), F_OK) != 0) usleep(2000);
        } else if (step == "pidfile") {
            if (FILE* f = std::fopen(arg.c_str(), "w")) {
                std::fprintf(f, "%d\n", static_cast<int>(getpid()));
                std::fclose(f);
            }
        } else if (step == "maps") {
            FILE* from = std::fopen("/proc/self/maps", "r");
            FILE* to = std::fopen(arg.c_str(), "w");
            char buf[4096];
            size_t n = 0;
            while (from && to && (n = std::fread(buf, 1, sizeof buf, from)) > 0) std::fwrite(buf, 1, n, to);
            if (from) std::fclose(from);
            if (to) std::fclose(to);
        } else if (step == "fault") {
            // volatile: the compiler may neither drop the fault nor see it coming.
            if (arg == "leak") {
                int* volatile lost = new int[16];
                lost[0] = 1;
                lost = nullptr;
            } else if (arg == "overrun") {
                std::vector<int> block(16, 1);
                int* volatile past = block.data() + block.size();
                std::printf("%d\n", *past);
            } else if (arg == "overflow") {
                volatile int big = 2147483647;
                volatile int over = big + 1;
                std::printf("%d\n", over);
            }
        } else if (step == "return") {
            return std::atoi(arg.c_str());
        } else if (step == "exit") {
            pc_exit(std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr, "pc_probe: unknown step %s\n", argv[i]);
            return 3;
        }
    }
    return 0;
}

int main(int argc, char** argv) { return pc_main(argc, argv, probe); }
