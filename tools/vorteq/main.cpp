// vorteq: the installed command (see README.md). It picks the folder the
// viewer runs in and starts VIEWER.EXE there; the viewer's own command line
// stays as DOS hands it over, empty.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "tools/gallery/site.h"

namespace fs = std::filesystem;

static const char help_text[] =
    "vorteq - the pack's viewer of ANSI art, on the pack's own emulated PC.\n"
    "\n"
    "  vorteq                  the demo pack (an installed one copied into a\n"
    "                          private folder first)\n"
    "  vorteq FOLDER           the viewer with FOLDER as its DOS current folder\n"
    "  vorteq PACK.ZIP         the archive unpacked by the pack's PKUNZIP (every old\n"
    "                          method) into a private folder, the viewer run there,\n"
    "                          the folder removed when it ends\n"
    "  vorteq FILE             the viewer in the file's folder (FILE.ANS, .ASC, ...)\n"
    "  vorteq --program NAME [ARGS...]\n"
    "                          one of the pack's programs, in the current folder:\n"
    "                          VIEWER.EXE LOGOINTR.EXE STARINTR.EXE FLYOVER.EXE\n"
    "                          PKUNZIP.EXE COMMAND.COM (any case)\n"
    "  vorteq site PACK.ZIP|FOLDER -o DIR\n"
    "                          the pack as a static web site: a gallery, each piece\n"
    "                          at DIR/index.html#NAME (vorteq site --help)\n"
    "  vorteq --help           this text\n"
    "\n"
    "The pack's programs lie side by side in PREFIX/lib/vorteq (in the build tree:\n"
    "build/pack), found from where this command is. Private folders are made\n"
    "under $TMPDIR (else /tmp) as viewer-member-PID-XXXXXX; one a crash leaves is\n"
    "removed by the next program of the pack that starts.\n"
    "The viewer's keys and the PC_* settings: vorteq --program VIEWER.EXE --help\n"
    "In a terminal the menu is a picture in kitty and sixel terminals (xterm -ti\n"
    "vt340), through tmux with allow-passthrough on; elsewhere coarse half blocks.\n"
    "Exit code: the viewer's (128 + N when signal N ended it); 1 a path, folder\n"
    "or archive that cannot be read; 2 a wrong command line.\n";

// The pack's programs as DOS sees them in its folder.
static const char* const pack_programs[] = {"VIEWER.EXE",  "LOGOINTR.EXE", "STARINTR.EXE",
                                            "FLYOVER.EXE", "COMMAND.COM",  "PKUNZIP.EXE"};

// The viewer started as a child, for the signals handed on to it.
static volatile sig_atomic_t the_child = 0;

// On a terminal a control byte of a name (an escape that retitles or clears
// it) shows as \xNN, as the archive tool shows names there; line ends stay.
static std::string shown(const std::string& text)
{
    if (!isatty(STDERR_FILENO)) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const bool line_end = c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if ((u < 32 && !line_end) || u == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

static void fail_line(const std::string& text) { std::fprintf(stderr, "vorteq: %s\n", shown(text).c_str()); }

static bool is_regular(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool ends_with_case_blind(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

struct Pack_places {
    std::string programs;  // VIEWER.EXE and the others
    std::string demo;      // the demo art
};

// Found from this program's own file, never a path fixed at build time, so
// a tree unpacked anywhere works: bin/vorteq beside lib/vorteq and
// share/vorteq/demo, or build/vorteq beside build/pack.
static bool find_pack(Pack_places& places)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        fail_line("cannot tell where this program is: " + std::string(std::strerror(errno)));
        return false;
    }
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/'));
    if (is_regular(dir + "/pack/VIEWER.EXE")) {
        places = {dir + "/pack", dir + "/pack"};
        return true;
    }
    const std::string prefix = fs::path(dir).parent_path().string();
    if (is_regular(prefix + "/lib/vorteq/VIEWER.EXE")) {
        places = {prefix + "/lib/vorteq", prefix + "/share/vorteq/demo"};
        return true;
    }
    fail_line("the pack's programs are in neither " + dir + "/pack nor " + prefix + "/lib/vorteq");
    return false;
}

static int wait_code(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

static void hand_on(int signal)
{
    if (the_child > 0) kill(static_cast<pid_t>(the_child), signal);
}

// The viewer as a child, so this program is there to remove the folder
// afterwards: Ctrl+C is the viewer's alone, a termination is handed on, and
// should this program die all the same the viewer is ended with it (the
// folder is then swept by the next start, which sees this program gone).
static int run_child(const std::string& folder, const std::string& exe, const std::vector<std::string>& args)
{
    struct sigaction ignore {
    }, forward{};
    ignore.sa_handler = SIG_IGN;
    forward.sa_handler = hand_on;
    sigaction(SIGINT, &ignore, nullptr);
    sigaction(SIGQUIT, &ignore, nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fail_line("cannot start " + exe + ": " + std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        if (chdir(folder.c_str()) != 0) _exit(1);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        std::fprintf(stderr, "vorteq: cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
        _exit(127);
    }
    the_child = pid;
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);
    const int code = wait_code(pid);
    the_child = 0;
    return code;
}

// This program becomes the one to run, in FOLDER (no shell between).
static int run_in(const std::string& folder, const std::string& exe, const std::vector<std::string>& args)
{
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        fail_line("cannot enter the folder " + folder + ": " + std::strerror(errno));
        return 1;
    }
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    fail_line("cannot start " + exe + ": " + std::strerror(errno));
    return 127;
}

// $TMPDIR/viewer-member-PID-XXXXXX, mode 0700: the name the machine's sweep
// of stale folders knows, with this program's number in it.
static bool make_private_folder(std::string& folder)
{
    const char* env = std::getenv("TMPDIR");
    const std::string base = env && *env ? env : "/tmp";
    std::string name = base + "/viewer-member-" + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(name.data())) {
        fail_line("cannot make a private folder in " + base + ": " + std::strerror(errno));
        return false;
    }
    folder = name;
    return true;
}

static void remove_folder(const std::string& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) fail_line("cannot remove " + folder + ": " + ec.message());
}

// PKUNZIP.EXE -o ARCHIVE in the folder, its listing dropped; what it says
// on its standard error is kept for the one line of a refusal.
static int unpack(const Pack_places& places, const std::string& archive, const std::string& folder,
                  std::string& said)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    const std::string tool = places.programs + "/PKUNZIP.EXE";
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return -1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(pipe_fds[1], 2);
        execl(tool.c_str(), tool.c_str(), "-o", archive.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    char buf[4096];
    ssize_t got;
    while ((got = read(pipe_fds[0], buf, sizeof buf)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (said.size() < 64 * 1024) said.append(buf, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    return wait_code(pid);
}

static std::string first_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("PKUNZIP: ", 0) == 0) line.erase(0, 9);
    return line;
}

static int view_archive(const Pack_places& places, const std::string& archive)
{
    std::error_code ec;
    const std::string whole = fs::absolute(archive, ec).string();
    std::string folder;
    if (!make_private_folder(folder)) return 1;
    std::string said;
    const int code = unpack(places, whole, folder, said);
    // 1: some members were skipped (unsafe names, links), the rest are
    // there; what the tool said stays on the screen before the viewer.
    if (code != 0 && code != 1) {
        remove_folder(folder);
        const std::string why =
            said.empty() ? "the archive tool ended with code " + std::to_string(code) : first_line(said);
        fail_line("cannot unpack " + archive + ": " + why);
        return 1;
    }
    if (!said.empty()) std::fputs(shown(said).c_str(), stderr);
    const int viewer = run_child(folder, places.programs + "/VIEWER.EXE", {});
    remove_folder(folder);
    return viewer;
}

// The build tree's pack where it lies, as `make run` runs it; an installed
// one (never to be written, whoever runs it: the viewer keeps its Temp.Dat
// in its folder) is copied into a private folder with the pack's programs
// linked beside the art, as DOS sees the pack.
static int view_demo(const Pack_places& places)
{
    if (places.demo == places.programs) return run_in(places.demo, places.programs + "/VIEWER.EXE", {});
    std::error_code ec;
    if (!fs::is_directory(places.demo, ec)) {
        fail_line("cannot read the demo pack " + places.demo + ": " + (ec ? ec.message() : "not a folder"));
        return 1;
    }
    std::string folder;
    if (!make_private_folder(folder)) return 1;
    for (const fs::directory_entry& e : fs::directory_iterator(places.demo, ec)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), fs::path(folder) / e.path().filename(), ec);
        if (ec) break;
    }
    for (const char* program : pack_programs) {
        if (ec) break;
        fs::create_symlink(places.programs + "/" + program, folder + "/" + program, ec);
    }
    if (ec) {
        remove_folder(folder);
        fail_line("cannot copy the demo pack " + places.demo + ": " + ec.message());
        return 1;
    }
    const int viewer = run_child(folder, places.programs + "/VIEWER.EXE", {});
    remove_folder(folder);
    return viewer;
}

static int run_program(const Pack_places& places, const std::string& name,
                       const std::vector<std::string>& args)
{
    if (name.find('/') == std::string::npos) {
        for (const char* program : pack_programs)
            if (strcasecmp(name.c_str(), program) == 0)
                return run_in("", places.programs + "/" + program, args);
    }
    std::string list;
    for (const char* program : pack_programs) list += std::string(" ") + program;
    fail_line("no program " + name + " in the pack (it has" + list + ")");
    return 2;
}

// A folder the viewer can list: one line when it cannot.
static bool readable_folder(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d) {
        fail_line("cannot read the folder " + folder + ": " + std::strerror(errno));
        return false;
    }
    closedir(d);
    return true;
}

static int view_path(const Pack_places& places, const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fail_line("cannot read " + path + ": " + std::strerror(errno));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!readable_folder(path)) return 1;
        return run_in(path, places.programs + "/VIEWER.EXE", {});
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail_line("cannot read " + path + ": " + std::strerror(errno));
        return 1;
    }
    close(fd);
    if (ends_with_case_blind(path, ".zip")) return view_archive(places, path);
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    if (!readable_folder(folder)) return 1;
    return run_in(folder, places.programs + "/VIEWER.EXE", {});
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (args.size() > 1 && args[0] == "site")
        return site_main(std::vector<std::string>(args.begin() + 1, args.end()));
    const bool program = !args.empty() && args[0] == "--program";
    if (program && args.size() < 2) {
        fail_line("--program needs the name of one of the pack's programs (vorteq --help)");
        return 2;
    }
    if (!program && !args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        fail_line("unknown option " + args[0] + " (vorteq --help says what it takes)");
        return 2;
    }
    if (!program && args.size() > 1) {
        fail_line("one folder, archive or file at a time (vorteq --help)");
        return 2;
    }
    Pack_places places;
    if (!find_pack(places)) return 1;
    if (program) return run_program(places, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.empty()) return view_demo(places);
    return view_path(places, args[0]);
}
