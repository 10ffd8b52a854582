// What a program of the pack costs to start, as whole processes (posix_spawn,
// then wait): `VIEWER.EXE --help` and `COMMAND.COM /C Del Temp.Dat` run as a
// child on a host's machine (as the viewer's quit runs it), each against
// /bin/true; a headless view of one ANSI file with a shot (virtual clock,
// key script: "No Sound", the title, view, shot, back, quit) against
// `ansilove -o OUT FILE` where it is installed. Each iteration runs the
// subject and its reference in turn, so both see the same machine; the
// counters are medians in milliseconds and `ratio` = subject / reference.
//
//   startup_bench [--before=BUILD] [benchmark flags]
//
// --before names another build folder (say, main built elsewhere): every
// case then runs there too, `CASE/before` beside `CASE/now` in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef PROBE_PATH
#define PROBE_PATH "pc_probe"
#endif
#ifndef PACK_PATH
#define PACK_PATH "pack"
#endif
#ifndef ART_PATH
#define ART_PATH "HISTORY.ANS"
#endif
#ifndef ANSILOVE_PROGRAM
#define ANSILOVE_PROGRAM ""
#endif

namespace fs = std::filesystem;

namespace {

// One build's programs.
struct Build {
    std::string name;  // "now" or "before"
    std::string probe, viewer, command;
};

// The environment without any PC_* variable or display, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("PC_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        vars.push_back(v);
    }
    vars.insert(vars.end(), extra.begin(), extra.end());
    return vars;
}

// Starts ARGS[0] in DIR with standard input, output and error on /dev/null.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir)
{
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the command to its end: its wall time in ms, or -1 when it failed.
double run_ms(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& dir)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = start(args, env, dir);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A scratch folder, removed with all in it at the end of the case.
struct Folder {
    fs::path path;
    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/startup-bench-XXXXXX";
        if (mkdtemp(t.data())) path = t;
    }
    ~Folder()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// A command and the reference it is compared with.
struct Pair {
    std::vector<std::string> subject, reference;
    std::vector<std::string> env;
    std::string dir;
    std::string touch;  // a file made before each run of the subject (not timed); "": none
};

// Runs subject and reference in turn each iteration; the subject's time is the iteration's.
void measure(benchmark::State& state, const Pair& p)
{
    std::vector<double> mine, theirs;
    // One untimed run of each first, so neither pays for a cold page cache.
    if (!p.touch.empty())
        if (FILE* f = std::fopen(p.touch.c_str(), "w")) std::fclose(f);
    run_ms(p.subject, p.env, p.dir);
    run_ms(p.reference, environment({}), p.dir);
    for (auto _ : state) {
        if (!p.touch.empty())
            if (FILE* f = std::fopen(p.touch.c_str(), "w")) std::fclose(f);
        double a = run_ms(p.subject, p.env, p.dir);
        double b = run_ms(p.reference, environment({}), p.dir);
        if (a < 0 || b < 0) {
            state.SkipWithError(((a < 0 ? p.subject[0] : p.reference[0]) + " failed").c_str());
            return;
        }
        state.SetIterationTime(a / 1000);
        mine.push_back(a);
        theirs.push_back(b);
    }
    double m = median(mine), t = median(theirs);
    state.counters["ms"] = m;
    state.counters["reference_ms"] = t;
    state.counters["ratio"] = t > 0 ? m / t : 0;
}

void viewer_help(benchmark::State& state, const Build& b)
{
    Folder f;
    measure(state, {{b.viewer, "--help"}, {"/bin/true"}, environment({}), f.path.string(), ""});
}

// A host that waits (the probe, headless on the real clock, until the file
// "stop" is there), and `COMMAND.COM /C Del Temp.Dat` on its machine.
void command_child(benchmark::State& state, const Build& b)
{
    Folder f;
    std::string dir = f.path.string();
    fs::create_directory(f.path / "tmp");
    std::vector<std::string> host_env =
        environment({"TMPDIR=" + (f.path / "tmp").string(), "PC_DISPLAY=headless", "PC_CLOCK=real"});
    pid_t host = start({b.probe, "waitfile:stop", "return:0"}, host_env, dir);
    std::string machine;
    for (int i = 0; i < 500 && machine.empty() && host > 0; ++i) {
        glob_t found{};
        std::string pattern = (f.path / "tmp" / "*" / "machine").string();
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) machine = found.gl_pathv[0];
        globfree(&found);
        if (machine.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (machine.empty()) {
        state.SkipWithError("the host's machine never appeared");
    } else {
        // Let the host finish starting, so the child finds it whole.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The viewer's scratch file is there when its quit deletes it.
        measure(state, {{b.command, "/C", "Del Temp.Dat"},
                        {"/bin/true"},
                        environment({"PC_MACHINE=" + machine, "COMSPEC=" + b.command}),
                        dir,
                        (f.path / "Temp.Dat").string()});
    }
    if (host > 0) {
        if (FILE* stop = std::fopen((f.path / "stop").c_str(), "w")) std::fclose(stop);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(host, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(host, &status, WNOHANG) == 0) {
            kill(host, SIGKILL);
            waitpid(host, &status, 0);
        }
    }
}

// The viewer headless: "No Sound", the title, view the one file, a shot of
// it, back to the menu, quit (which runs the interpreter once).
void view_and_shot(benchmark::State& state, const Build& b)
{
    const std::string ansilove = ANSILOVE_PROGRAM;
    if (ansilove.empty()) {
        state.SkipWithError("ansilove is not installed (Debian package ansilove)");
        return;
    }
    Folder f;
    fs::path art = f.path / fs::path(ART_PATH).filename();
    fs::create_directory(f.path / "shots");
    std::error_code ec;
    fs::copy_file(ART_PATH, art, ec);
    if (ec) {
        state.SkipWithError("cannot copy the art file");
        return;
    }
    std::vector<std::string> env =
        environment({"PC_DISPLAY=headless", "PC_CLOCK=virtual", "PC_TIMEOUT=600000",
                     "PC_KEYS=5{Enter}5{Enter}{shot view}x{Esc}8", "PC_SHOTS=" + (f.path / "shots").string(),
                     "COMSPEC=" + b.command});
    measure(state, {{b.viewer},
                    {ansilove, "-o", (f.path / "ansilove.png").string(), art.string()},
                    env,
                    f.path.string(),
                    ""});
    if (!fs::exists(f.path / "shots" / "view.png")) state.SkipWithError("the viewer left no shot");
}

// Every case in both builds, one after the other, so the two are measured side by side.
void register_cases(const std::vector<Build>& builds)
{
    using Case = void (*)(benchmark::State&, const Build&);
    const std::pair<const char*, Case> cases[] = {{"viewer_help_vs_true", viewer_help},
                                                  {"command_child_vs_true", command_child},
                                                  {"view_and_shot_vs_ansilove", view_and_shot}};
    for (const auto& [name, fn] : cases)
        for (const Build& b : builds)
            benchmark::RegisterBenchmark((std::string(name) + "/" + b.name).c_str(),
                                         [fn, b](benchmark::State& s) { fn(s, b); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(40);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string before;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--before=", 9) == 0)
            before = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    std::string pack = PACK_PATH;
    std::vector<Build> builds{{"now", PROBE_PATH, pack + "/VIEWER.EXE", pack + "/COMMAND.COM"}};
    if (!before.empty())
        builds.push_back({"before", before + "/tests/e2e/pc_probe", before + "/pack/VIEWER.EXE",
                          before + "/pack/COMMAND.COM"});
    register_cases(builds);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
