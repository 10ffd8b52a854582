// Process handling and shot files for the viewer's end-to-end tests.
#include "tests/e2e/viewer_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

std::string Shot::row(int r) const
{
    std::string s;
    for (int c = 0; c < 80; ++c)
        s += static_cast<char>(text[((r - 1) * 80 + c) * 2]);
    return s;
}

uint8_t Shot::attr(int col, int row) const
{
    return text[((row - 1) * 80 + col - 1) * 2 + 1];
}

void ViewerTest::SetUp()
{
    char templ[] = "/tmp/viewer-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    shots = dir / "shots";
    fs::create_directory(shots);
}

void ViewerTest::TearDown()
{
    if (!HasFailure())
        fs::remove_all(dir);
    else
        std::fprintf(stderr, "kept %s for a look\n", dir.c_str());
}

static std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Viewer_result ViewerTest::run(const std::string& keys, const std::vector<std::string>& extra_env)
{
    // The host's settings only, never a machine or interpreter from outside.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "PC_", 3) == 0 || std::strncmp(*e, "COMSPEC=", 8) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back("PC_DISPLAY=headless");
    env.push_back("PC_CLOCK=virtual");
    env.push_back("PC_TIMEOUT=900000");
    env.push_back("PC_KEYS=" + keys);
    env.push_back("PC_SHOTS=" + shots.string());
    const std::string comspec = VIEWER_COMSPEC;
    bool comspec_given = false;
    for (const std::string& e : extra_env)
        comspec_given = comspec_given || e.rfind("COMSPEC=", 0) == 0;
    if (!comspec.empty() && !comspec_given)
        env.push_back("COMSPEC=" + comspec);
    for (const std::string& e : extra_env)
        env.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path err_path = dir / "viewer.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        int out = open("/dev/null", O_WRONLY);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const char* exe = VIEWER_EXE;
        char* argv[] = {const_cast<char*>("VIEWER.EXE"), nullptr};
        execve(exe, argv, envp.data());
        _exit(121);
    }
    Viewer_result result{-1, ""};
    // A guard on the wall clock: virtual time makes a sound run take seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "viewer did not end within 90 s";
            result.errors = read_all(err_path);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.errors = read_all(err_path);
    fs::remove(err_path);
    return result;
}

Shot ViewerTest::shot(const std::string& name) const
{
    Shot s{};
    const std::string bin = read_all(shots / (name + ".bin"));
    s.ok = bin.size() == 4000 + 64000 + 768 + 1;
    EXPECT_TRUE(s.ok) << "shot " << name << " missing or short (" << bin.size() << " bytes)";
    if (!s.ok) {
        s.text.assign(4000, 0);
        s.frame.assign(64000, 0);
        s.dac.assign(768, 0);
        s.lines.assign(25, "");
        return s;
    }
    s.text.assign(bin.begin(), bin.begin() + 4000);
    s.frame.assign(bin.begin() + 4000, bin.begin() + 68000);
    s.dac.assign(bin.begin() + 68000, bin.begin() + 68768);
    s.mode = static_cast<uint8_t>(bin[68768]);
    std::istringstream lines(read_all(shots / (name + ".txt")));
    for (std::string line; std::getline(lines, line);)
        s.lines.push_back(line);
    s.lines.resize(25);
    EXPECT_TRUE(fs::exists(shots / (name + ".png"))) << name;
    return s;
}

void ViewerTest::make_file(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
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

bool ViewerTest::exists(const std::string& name) const
{
    return fs::exists(dir / name);
}
