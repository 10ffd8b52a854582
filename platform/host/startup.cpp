// The start-up every entry shares.
#include "platform/host/startup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/frontend.h"
#include "platform/host/settings.h"
#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"
#include "platform/screen/shot.h"

// Carries the settings of the environment into a Machine before its program runs, and sends the
// key script's shots and the exit shot through one hook. startup_settings has to come first: it
// fills the record that host_settings() returns, and the shots folder, the key script and the exit
// shot are all taken from there. It stops at the first failure and leaves the message in why. The
// command line and the shot listener are kept in statics of this file, without a lock.
const char* const front_end_names[front_end_slots] = {"window", "terminal", "headless"};

// The program's command line, as DOS hands it over (argv[0]: its own path).
static int the_argc = 0;
static char** the_argv = nullptr;
// Told of each shot the key script takes (the page).
static void (*shot_taken)(const char*) = nullptr;

int program_argc() { return the_argc; }
char** program_argv() { return the_argv; }

void startup_keep_command_line(int argc, char** argv)
{
    // Only the pointer is kept, so the array and its strings must outlive each use of
    // program_argv.
    the_argc = argc;
    the_argv = argv;
    host_set_program_name(argc > 0 ? argv[0] : nullptr);
}

bool front_end_named(const std::string& name, int& slot, std::string& why)
{
    // Set before any return, so an empty name and an unknown one both leave -1; the return value
    // tells them apart.
    slot = -1;
    if (name.empty()) return true;
    for (int i = 0; i < front_end_slots; ++i) {
        if (name == front_end_names[i]) {
            slot = i;
            return true;
        }
    }
    // "window, terminal or headless".
    std::string names;
    for (int i = 0; i < front_end_slots; ++i) {
        if (i > 0) names += i + 1 == front_end_slots ? " or " : ", ";
        names += front_end_names[i];
    }
    why = "pc: PC_DISPLAY must be " + names + ", not \"" + name + "\"";
    return false;
}

void say_front_end_unavailable(int slot, const char* why, int instead)
{
    std::fprintf(stderr, "pc: %s front end unavailable (%s): using %s\n", front_end_names[slot], why,
                 front_end_names[instead]);
}

// Creates every missing folder on the way to `dir`.
static bool make_folders(const std::string& dir)
{
    // Starting at 1 skips the leading '/' of an absolute path. "/a/b" makes "/a" at i = 2 and
    // "/a/b" at i = 4, parents first, because mkdir creates one level only.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST is also what mkdir reports when a plain file has the name, so the end of the path is
    // checked to be a folder.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool set_shots_dir_native(Machine& m, std::string& why)
{
    const std::string& named = host_settings().shots;
    std::string dir = !named.empty() ? named : ".";
    // A relative name is put behind the current directory: "out" in /home/u gives /home/u/out,
    // while "." gives /home/u itself.
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            why = std::string("pc: cannot read the current directory: ") + std::strerror(errno);
            return false;
        }
        dir = std::string(cwd) + (dir == "." ? "" : "/" + dir);
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A path exactly as long as the array is refused too, since the copy below needs one more byte
    // for the terminating zero.
    if (dir.size() >= sizeof m.host.shots_dir) {
        why = "pc: PC_SHOTS names a folder with too long a path";
        return false;
    }
    if (!make_folders(dir)) {
        why = "pc: cannot create the shots folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::memcpy(m.host.shots_dir, dir.c_str(), dir.size() + 1);
    return true;
}

// The page's folders are made by the page as the shots are written.
static void set_shots_dir_page(Machine& m)
{
    std::string dir = host_settings().shots.empty() ? "/shots" : host_settings().shots;
    // A path that does not fit falls back to /shots, so this variant has no failure to report.
    if (dir.size() >= sizeof m.host.shots_dir) dir = "/shots";
    std::memcpy(m.host.shots_dir, dir.c_str(), dir.size() + 1);
}

bool startup_settings(Machine& m, Shots_place shots, std::string& why)
{
    if (!host_settings_read(why)) return false;
    const Host_settings& settings = host_settings();
    m.clock.mode = settings.clock;
    // Virtual time counts from 0; with the real clock this counter is left alone.
    if (settings.clock == Clock_mode::virtual_time) m.clock.virtual_us.store(0);
    m.clock.timeout_us = settings.timeout_us;
    if (shots == Shots_place::native) {
        if (!set_shots_dir_native(m, why)) return false;
    } else {
        set_shots_dir_page(m);
    }
    if (!settings.keys.empty()) {
        std::string reason;
        if (!keyscript_load(settings.keys.c_str(), reason)) {
            why = "pc: PC_KEYS: " + reason;
            return false;
        }
    }
    return true;
}

// The exit shot comes through here as well, so the listener hears of it like any shot of the key
// script.
static void shot_hook(const char* name)
{
    take_shot(name);
    if (shot_taken) shot_taken(name);
}

void startup_shot_hook(void (*taken)(const char* name))
{
    shot_taken = taken;
    keyscript_shot_hook = shot_hook;
}

void startup_exit_shot()
{
    const std::string& name = host_settings().exit_shot;
    if (!name.empty()) shot_hook(name.c_str());
}
