// vorteq: the installed command (see README.md). It picks the folder the
// viewer runs in and starts VIEWER.EXE there; the viewer's own command line
// stays as DOS hands it over, empty.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "platform/machine/held_folder.h"
#include "platform/machine/owned.h"
#include "platform/machine/regular_file.h"
#include "platform/machine/spawn.h"
#include "platform/machine/terminal_text.h"
#include "tools/gallery/site.h"
#include "tools/vorteq/browse.h"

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
    "  vorteq --browse [FOLDER|PACK.ZIP]  a gallery of the pieces, each opened whole\n"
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
    "build/pack), found from where this command is. A folder or a file's folder\n"
    "is shown to the viewer through links in a private folder, so its Temp.Dat\n"
    "never lands among the art. Private folders are made under $TMPDIR (else\n"
    "/tmp) as viewer-member-PID-XXXXXX, held while this command runs; one a\n"
    "crash leaves is removed by the next program of the pack that starts.\n"
    "What a run writes (PC_SHOTS, PC_EXIT_SHOT, PC_RECORD, PC_AUDIO_FILE, the\n"
    "window's Ctrl+F5 and Ctrl+Alt+F5 files) lands in the folder this command\n"
    "was started in, a relative name taken from there.\n"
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
// it) shows as \xNN, as the archive tool shows names there. One line of ours
// keeps none of its line ends; what the tool said keeps the ends of its lines.
static std::string shown(const std::string& text, Line_ends line_ends = Line_ends::escaped)
{
    return isatty(STDERR_FILENO) ? terminal_escaped(text, line_ends) : text;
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

// The child's exit code, 1 when it cannot be waited for.
static int wait_code(Owned_child& child)
{
    const int code = wait_exit_code(child);
    return code < 0 ? 1 : code;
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
    Child_plan plan;
    plan.program = exe;
    plan.args = args;
    plan.folder = folder;
    plan.default_interrupts = true;
    plan.ends_with_parent = true;
    std::string why;
    Owned_child child = spawn_child(plan, why);
    if (child.pid <= 0) {
        fail_line(why);
        return why.starts_with("cannot start") ? 127 : 1;
    }
    the_child = child.pid;
    sigaction(SIGTERM, &forward, nullptr);
    sigaction(SIGHUP, &forward, nullptr);
    const int code = wait_code(child);
    the_child = 0;
    return code;
}

// This program becomes the one to run, in FOLDER (no shell between).
static int run_in(const std::string& folder, const std::string& exe, const std::vector<std::string>& args)
{
    Child_plan plan;
    plan.program = exe;
    plan.args = args;
    plan.folder = folder;
    std::string why;
    become_program(plan, why);
    fail_line(why);
    return why.starts_with("cannot enter") ? 1 : 127;
}

// $TMPDIR/viewer-member-PID-XXXXXX, mode 0700, held while this program
// runs: the machine's sweep of stale folders removes it only once nobody
// holds it (this program killed outright).
static bool make_private_folder(Held_folder& folder)
{
    std::string why;
    if (make_held_folder(temporary_base(), "viewer-member-" + std::to_string(getpid()) + "-", folder, why))
        return true;
    fail_line(why);
    return false;
}

static void remove_folder(Held_folder& folder)
{
    const std::string path = folder.path;
    if (!remove_held_folder(folder)) fail_line("cannot remove all of " + path);
}

// PKUNZIP.EXE -o ARCHIVE in the folder, its listing dropped; what it says
// on its standard error is kept for the one line of a refusal.
static int unpack(const Pack_places& places, const std::string& archive, const std::string& folder,
                  std::string& said)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    Owned_fd from_tool(pipe_fds[0]);
    Owned_fd to_us(pipe_fds[1]);
    Child_plan plan;
    plan.program = places.programs + "/PKUNZIP.EXE";
    plan.args = {"-o", archive};
    plan.folder = folder;
    plan.fds = {{-1, 0}, {-1, 1}, {to_us.get(), 2}};
    // Killed while it unpacks, this program takes the tool with it.
    plan.ends_with_parent = true;
    std::string why;
    Owned_child child = spawn_child(plan, why);
    to_us.reset();
    if (child.pid <= 0) {
        said = why;
        return -1;
    }
    char buf[4096];
    ssize_t got;
    while ((got = read(from_tool.get(), buf, sizeof buf)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (said.size() < 64 * 1024) said.append(buf, static_cast<std::size_t>(got));
    }
    from_tool.reset();
    return wait_code(child);
}

static std::string first_line(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    // The tool ends its lines as DOS did (CR LF): the CR is no part of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("PKUNZIP: ", 0) == 0) line.erase(0, 9);
    return line;
}

static int view_archive(const Pack_places& places, const std::string& archive)
{
    std::error_code ec;
    const std::string whole = fs::absolute(archive, ec).string();
    Held_folder folder;
    if (!make_private_folder(folder)) return 1;
    std::string said;
    const int code = unpack(places, whole, folder.path, said);
    // 1: some members were skipped (unsafe names, links), the rest are
    // there; what the tool said stays on the screen before the viewer.
    if (code != 0 && code != 1) {
        remove_folder(folder);
        const std::string why =
            said.empty() ? "the archive tool ended with code " + std::to_string(code) : first_line(said);
        fail_line("cannot unpack " + archive + ": " + why);
        return 1;
    }
    if (!said.empty()) std::fputs(shown(said, Line_ends::kept).c_str(), stderr);
    const int viewer = run_child(folder.path, places.programs + "/VIEWER.EXE", {});
    remove_folder(folder);
    return viewer;
}

static bool is_pack_program(const char* name)
{
    for (const char* program : pack_programs)
        if (strcasecmp(name, program) == 0) return true;
    return false;
}

// A private folder that shows the regular files of `source` to the viewer
// as links (the DOS layer reads through a link, and never writes, truncates
// or deletes through one): the viewer's Temp.Dat and whatever else lands in
// its folder stay there, never among the user's files, and a Temp.Dat of the
// user's own is not shown to it, so never emptied or deleted. With
// `with_programs` the pack's programs are linked beside the art, as DOS sees
// the pack. A file added to `source` meanwhile does not appear.
static bool make_view(const Pack_places& places, const std::string& source, bool with_programs,
                      Held_folder& view)
{
    std::error_code ec;
    const std::string whole = fs::absolute(source, ec).lexically_normal().string();
    Owned_dir d(opendir(whole.c_str()));
    if (!d) {
        fail_line("cannot read the folder " + source + ": " + std::strerror(errno));
        return false;
    }
    if (!make_private_folder(view)) return false;
    const std::string from = whole.back() == '/' ? whole : whole + "/";
    std::string failed;
    while (dirent* e = readdir(d.get())) {
        // Dot-files are hidden from DOS; the pack's own programs come below.
        if (e->d_name[0] == '.' || strcasecmp(e->d_name, "TEMP.DAT") == 0) continue;
        if (with_programs && is_pack_program(e->d_name)) continue;
        if (!is_regular(from + e->d_name)) continue;
        if (symlink((from + e->d_name).c_str(), (view.path + "/" + e->d_name).c_str()) != 0) {
            failed = std::strerror(errno);
            break;
        }
    }
    for (const char* program : pack_programs) {
        if (!with_programs || !failed.empty()) break;
        if (symlink((places.programs + "/" + program).c_str(), (view.path + "/" + program).c_str()) != 0)
            failed = std::strerror(errno);
    }
    if (failed.empty()) return true;
    remove_folder(view);
    fail_line("cannot show " + source + " in a private folder: " + failed);
    return false;
}

// The viewer in a private view of `source`, removed when it ends.
static int view_folder(const Pack_places& places, const std::string& source, bool with_programs)
{
    Held_folder view;
    if (!make_view(places, source, with_programs, view)) return 1;
    const int viewer = run_child(view.path, places.programs + "/VIEWER.EXE", {});
    remove_folder(view);
    return viewer;
}

// The build tree's pack where it lies, as `make run` runs it; an installed
// one (never to be written, whoever runs it: the viewer keeps its Temp.Dat
// in its folder) is shown through links in a private folder with the pack's
// programs beside the art, as DOS sees the pack.
static int view_demo(const Pack_places& places)
{
    if (places.demo == places.programs) return run_in(places.demo, places.programs + "/VIEWER.EXE", {});
    std::error_code ec;
    if (!fs::is_directory(places.demo, ec)) {
        fail_line("cannot read the demo pack " + places.demo + ": " + (ec ? ec.message() : "not a folder"));
        return 1;
    }
    return view_folder(places, places.demo, true);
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
    Owned_dir d(opendir(folder.c_str()));
    if (!d) fail_line("cannot read the folder " + folder + ": " + std::strerror(errno));
    return static_cast<bool>(d);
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
        return view_folder(places, path, false);
    }
    // A FIFO or a device is told without opening it for good (an open of a
    // FIFO waits for a writer).
    if (!open_regular_file(path.c_str(), O_RDONLY, st).ok()) {
        fail_line(
            "cannot read " + path + ": " +
            (errno == EACCES && st.st_mode != 0 ? "not a regular file or a folder" : std::strerror(errno)));
        return 1;
    }
    if (ends_with_case_blind(path, ".zip")) return view_archive(places, path);
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    if (!readable_folder(folder)) return 1;
    return view_folder(places, folder, false);
}

// Every output of a run lands where this command was started, whatever
// folder the viewer runs in: a relative PC_SHOTS, PC_RECORD, PC_AUDIO_FILE
// or PC_OUTPUT_DIR (and TMPDIR, where the private folders go) is taken from
// here, and the shots (PC_EXIT_SHOT's too) and the window's keys' files come
// here when no folder is named. What the viewer runs itself is the pack's
// own: COMSPEC names the pack's interpreter.
static bool settle_environment(const Pack_places& places)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        fail_line("cannot read the current folder: " + std::string(std::strerror(errno)));
        return false;
    }
    const std::string here = cwd;
    for (const char* name : {"PC_SHOTS", "PC_RECORD", "PC_AUDIO_FILE", "PC_OUTPUT_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value && value[0] != '/') setenv(name, (here + "/" + value).c_str(), 1);
    }
    for (const char* name : {"PC_SHOTS", "PC_OUTPUT_DIR"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) setenv(name, here.c_str(), 1);
    }
    setenv("COMSPEC", (places.programs + "/COMMAND.COM").c_str(), 1);
    return true;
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
    const bool browse = !args.empty() && args[0] == "--browse";
    if (browse && args.size() > 2) {
        fail_line("--browse takes one folder or archive (vorteq --help)");
        return 2;
    }
    const bool program = !args.empty() && args[0] == "--program";
    if (program && args.size() < 2) {
        fail_line("--program needs the name of one of the pack's programs (vorteq --help)");
        return 2;
    }
    if (!program && !browse && !args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        fail_line("unknown option " + args[0] + " (vorteq --help says what it takes)");
        return 2;
    }
    if (!program && !browse && args.size() > 1) {
        fail_line("one folder, archive or file at a time (vorteq --help)");
        return 2;
    }
    Pack_places places;
    if (!find_pack(places) || !settle_environment(places)) return 1;
    if (browse) return browse_main(args.size() > 1 ? args[1] : places.demo, args.size() > 1 ? args[1] : "");
    if (program) return run_program(places, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    if (args.empty()) return view_demo(places);
    return view_path(places, args[0]);
}
