// Process handling and shot files for the viewer's end-to-end tests.
#include "tests/e2e/viewer_harness.h"

#include <cstdio>

namespace fs = std::filesystem;

std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

void ViewerTest::SetUp() { fs::create_directory(shots); }

void ViewerTest::TearDown()
{
    if (HasFailure()) {
        scratch.keep = true;
        std::fprintf(stderr, "kept %s for a look\n", dir.c_str());
    }
}

Viewer_result ViewerTest::run(const std::string& keys, const Settings& extra_env)
{
    // The host's settings only, never a machine or interpreter from outside:
    // COMSPEC is the interpreter of this build.
    Run_options options;
    options.folder = dir;
    options.argv0 = "VIEWER.EXE";
    options.settings = {{"PC_TIMEOUT", "900000"},
                        {"PC_KEYS", keys},
                        {"PC_SHOTS", shots.string()},
                        {"COMSPEC", VIEWER_COMSPEC}};
    for (const auto& [name, value] : extra_env) options.settings[name] = value;
    // A guard on the wall clock: virtual time makes a sound run take seconds.
    options.wall_limit_s = 90;
    options.signal_after_s = signal_after_s;
    options.signal = signal;
    Run_result run = run_program(VIEWER_EXE, {}, options);
    return Viewer_result{run.exit_code, run.err};
}

Shot ViewerTest::shot(const std::string& name) const
{
    Shot s = read_shot(shots, name);
    EXPECT_TRUE(s.ok()) << "shot " << name << " missing or short";
    if (!s.ok()) {
        s.lines.assign(25, "");
        return s;
    }
    s.lines.resize(25);
    EXPECT_TRUE(fs::exists(shots / (name + ".png"))) << name;
    return s;
}

void ViewerTest::make_file(const std::string& name, const std::string& bytes) const
{
    write_text(dir / name, bytes);
}

void ViewerTest::make_files(int count, const std::string& extension) const
{
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "FILE%02d.%s", i, extension.c_str());
        make_file(name);
    }
}

void ViewerTest::copy_demo_file(const std::string& name) const
{
    fs::copy_file(fs::path(VIEWER_DEMO_DIR) / name, dir / name);
}

bool ViewerTest::exists(const std::string& name) const { return fs::exists(dir / name); }
