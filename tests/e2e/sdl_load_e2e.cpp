// SDL2 is loaded only when a window opens or a sound device starts: a
// headless host and its child, the terminal without sound and --help map
// none of it nor the window system's and sound servers' libraries it brings;
// a program that sounds loads it (so the check tells the two apart).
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

}  // namespace
