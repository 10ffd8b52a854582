// A terminal that answers nothing: runs a program on a pseudo-terminal of a
// given size, keeps everything it writes, and never replies to a query, as a
// plain serial line or a bare terminal does.
//   silent_terminal COLS ROWS SECONDS OUT KEYS_AT KEYS -- PROGRAM ARGS...
// KEYS (may be empty) are written to the program KEYS_AT seconds after the
// start; the run ends when the program does or after SECONDS, when it is
// killed. Exit code: the program's, 124 when it had to be killed.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 9 || std::strcmp(argv[7], "--") != 0) {
        std::fprintf(stderr,
                     "usage: silent_terminal COLS ROWS SECONDS OUT KEYS_AT KEYS -- PROGRAM ARGS...\n");
        return 2;
    }
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(std::atoi(argv[1]));
    ws.ws_row = static_cast<unsigned short>(std::atoi(argv[2]));
    double limit_s = std::atof(argv[3]);
    FILE* out = std::fopen(argv[4], "wb");
    double keys_at = std::atof(argv[5]);
    std::string keys = argv[6];
    if (!out) {
        std::perror(argv[4]);
        return 2;
    }
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[8], argv + 8);
        std::perror(argv[8]);
        _exit(127);
    }
    auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    bool keys_sent = keys.empty();
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (!keys_sent && seconds() >= keys_at) {
            ssize_t n = write(master, keys.data(), keys.size());
            (void)n;
            keys_sent = true;
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) std::fwrite(buf, 1, static_cast<size_t>(n), out);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (seconds() > limit_s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fclose(out);
            return 124;
        }
    }
    // What the program wrote just before it ended.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) break;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        std::fwrite(buf, 1, static_cast<size_t>(n), out);
    }
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
