// SDL2 is loaded only when a window opens or a sound device starts: a
// headless host and its child, the terminal without sound and --help map
// none of it nor the window system's and sound servers' libraries it brings;
// a program that sounds loads it (so the check tells the two apart); a
// library that cannot be loaded is said once and the program runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

// Libraries that only SDL2 brings into a program of the pack.
const char* const sdl_libraries[] = {"libSDL2", "libX11", "libxcb", "libwayland", "libpulse", "libasound"};

// The SDL libraries a memory map or a loader's log names.
std::vector<std::string> sdl_libraries_in(const std::string& text)
{
    std::vector<std::string> found;
    for (const char* name : sdl_libraries)
        if (text.find(name) != std::string::npos) found.push_back(name);
    return found;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
}

// A map that was read at all names the program itself.
void expect_no_sdl(const fs::path& maps)
{
    std::string text = read_text(maps);
    ASSERT_NE(text.find("pc_probe"), std::string::npos) << maps << " was not written";
    EXPECT_TRUE(sdl_libraries_in(text).empty())
        << maps.filename() << " maps " << joined(sdl_libraries_in(text));
}

// The display and the sound are reachable, as on a desktop: a program that
// shows no window and sounds nothing must still load nothing.
Settings desktop_like(const Stage& s)
{
    return {{"DISPLAY", ":97"},
            {"SDL_AUDIODRIVER", "disk"},
            {"SDL_DISKAUDIOFILE", (s.run / "sound.raw").string()},
            {"PC_SHOTS", s.shots.string()}};
}

TEST(SdlLoad, HeadlessHostAndItsChildMapNoSdl)
{
    Stage s("sdl_load");
    Run_options options;
    options.folder = s.run;
    options.settings = desktop_like(s);
    Run_result r = run_program(PC_PROBE, {"maps:host.maps", "child:maps:child.maps"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_no_sdl(s.run / "host.maps");
    expect_no_sdl(s.run / "child.maps");
}

TEST(SdlLoad, TerminalWithoutSoundMapsNoSdl)
{
    Stage s("sdl_load");
    std::vector<std::string> env = program_environment(desktop_like(s));
    env.push_back("PC_DISPLAY=terminal");
    env.push_back("TERM=xterm");
    int code = -1;
    std::string out =
        run_on_terminal(PC_PROBE, {"maps:term.maps", "child:maps:child.maps"}, &env, s.run, code);
    ASSERT_EQ(code, 0) << out;
    expect_no_sdl(s.run / "term.maps");
    expect_no_sdl(s.run / "child.maps");
}

// The loader's own log: every library the program loads at start, so a
// program that links SDL2 again is caught before it runs anything.
TEST(SdlLoad, HelpLoadsNoSdl)
{
    for (const char* exe : {PC_PROBE, PC_COMMAND, PC_VIEWER}) {
        Stage s("sdl_load");
        Run_options options;
        options.folder = s.run;
        options.settings = {{"LD_DEBUG", "libs"}};
        Run_result r = run_program(exe, {"--help"}, options);
        EXPECT_EQ(r.exit_code, 0) << exe << ": " << r.err;
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << exe << ": no loader log: " << r.err;
        EXPECT_TRUE(sdl_libraries_in(r.err).empty()) << exe << " loads " << joined(sdl_libraries_in(r.err));
    }
}

// The pack's programs carry the C++ runtime, libpng and zlib in themselves,
// so a start (the viewer's, or every COMMAND.COM the viewer starts) loads
// none of them; the probe, a test program, links them as shared libraries
// and shows the log names them when they are loaded.
TEST(SdlLoad, PackProgramsLoadNoRuntimeOrImageLibraries)
{
#ifdef PACK_SANITIZE
    GTEST_SKIP() << "the sanitized build keeps the shared C++ runtime";
#endif
    const char* const linked_in[] = {"libstdc++", "libpng", "libz.so"};
    auto loaded = [&](const std::string& log) {
        std::vector<std::string> found;
        for (const char* name : linked_in)
            if (log.find(name) != std::string::npos) found.push_back(name);
        return found;
    };
    for (const char* exe : {PC_PROBE, PC_COMMAND, PC_VIEWER}) {
        Stage s("sdl_load");
        Run_options options;
        options.folder = s.run;
        options.settings = {{"LD_DEBUG", "libs"}};
        Run_result r = run_program(exe, {"--help"}, options);
        ASSERT_NE(r.err.find("libc.so"), std::string::npos) << exe << ": no loader log: " << r.err;
        if (std::string(exe) == PC_PROBE)
            EXPECT_FALSE(loaded(r.err).empty()) << "the probe's log names no shared runtime: " << r.err;
        else
            EXPECT_TRUE(loaded(r.err).empty()) << exe << " loads " << joined(loaded(r.err));
    }
}

// A sound starts the device, and only then is SDL2 loaded.
TEST(SdlLoad, ASoundLoadsSdl)
{
    Stage s("sdl_load");
    Run_options options;
    options.folder = s.run;
    options.settings = desktop_like(s);
    options.settings["PC_CLOCK"] = "real";
    Run_result r = run_program(PC_PROBE, {"maps:before.maps", "beep:440:300", "maps:after.maps"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_no_sdl(s.run / "before.maps");
    EXPECT_NE(read_text(s.run / "after.maps").find("libSDL2"), std::string::npos)
        << "the sound's device was opened without SDL2 mapped";
    EXPECT_TRUE(fs::exists(s.run / "sound.raw")) << "the sound never reached the device";
}

// A library the loader cannot take (here an empty file found first through
// LD_LIBRARY_PATH): one line names it and says why, the window falls back
// as without a display, the sound stays silent, and the program runs to its
// end. With a display reachable the window's fallback says it; headless,
// the sound's line does.
TEST(SdlLoad, UnloadableLibraryIsSaidOnceAndTheProgramRunsOn)
{
    struct Case {
        const char* display;  // PC_DISPLAY; "": the default
        const char* said;     // the start of the one line
        const char* falls_to;
    };
    const Case cases[] = {
        {"", "pc: window front end unavailable (cannot load SDL2: ", "using headless"},
        {"headless", "pc: no sound: cannot load SDL2: ", ""},
    };
    for (const Case& c : cases) {
        Stage s("sdl_load");
        fs::create_directory(s.run / "lib");
        write_text(s.run / "lib" / "libSDL2-2.0.so.0", "");
        Run_options options;
        options.folder = s.run;
        options.settings = desktop_like(s);
        options.settings["LD_LIBRARY_PATH"] = (s.run / "lib").string();
        options.settings["PC_DISPLAY"] = c.display;
        options.settings["PC_CLOCK"] = "real";
        Run_result r = run_program(PC_PROBE, {"beep:440:300", "return:3"}, options);
        EXPECT_EQ(r.exit_code, 3) << c.display << ": " << r.err;
        const std::string needle = "cannot load SDL2: " + (s.run / "lib" / "libSDL2-2.0.so.0").string();
        int said = 0;
        for (size_t at = r.err.find(needle); at != std::string::npos; at = r.err.find(needle, at + 1)) ++said;
        EXPECT_EQ(said, 1) << c.display << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.display << ": " << r.err;
        EXPECT_NE(r.err.find(c.falls_to), std::string::npos) << c.display << ": " << r.err;
        EXPECT_FALSE(fs::exists(s.run / "sound.raw")) << c.display << ": a sound device was opened";
    }
}

}  // namespace
