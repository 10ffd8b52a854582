// The real command interpreter, headless on virtual time, as the viewer runs
// it: COPY and DEL, a program's output on the machine's screen or redirected,
// its exit code, a child's run-time error shown once and logged on the
// host's standard error, and the caller's graphics screen left standing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root;
    fs::path run;
    fs::path shots;
    Scratch()
    {
        char name[] = "/tmp/command_e2e_XXXXXX";
        root = mkdtemp(name);
        run = root / "run";
        shots = root / "shots";
        fs::create_directory(run);
        fs::create_directory(shots);
        fs::create_symlink(COMMAND_CHILD_EXE, run / "CHILD.EXE");
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

struct Run_result {
    int exit_code = -1;
    std::string err;
    std::string screen;            // the exit shot's text screen
    std::vector<uint8_t> shot;     // the exit shot's .bin
};

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// COMMAND.COM as the host, with the arguments as the viewer passes them.
Run_result run_command(const Scratch& s, const std::vector<std::string>& args, const std::string& keys = "")
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PC_", 3) != 0 && std::strncmp(*e, "COMSPEC=", 8) != 0)
            env.push_back(*e);
    env.push_back("PC_DISPLAY=headless");
    env.push_back("PC_CLOCK=virtual");
    env.push_back("PC_KEYS=" + keys);
    env.push_back("PC_SHOTS=" + s.shots.string());
    env.push_back("PC_EXIT_SHOT=end");
    env.push_back("PC_TIMEOUT=60000");
    env.push_back(std::string("COMSPEC=") + COMMAND_EXE);

    std::vector<std::string> argv_text = {COMMAND_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    fs::path err_path = s.root / "stderr.txt";
    fs::path out_path = s.root / "stdout.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err_fd < 0 || out_fd < 0 || chdir(s.run.c_str()) != 0)
            _exit(250);
        dup2(err_fd, 2);
        dup2(out_fd, 1);
        execve(argv[0], argv.data(), envp.data());
        _exit(251);
    }
    Run_result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    r.err = read_text(err_path);
    r.screen = read_text(s.shots / "end.txt");
    std::string bin = read_text(s.shots / "end.bin");
    r.shot.assign(bin.begin(), bin.end());
    return r;
}

int count_of(const std::string& hay, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST(CommandE2e, CopyAndDelAsTheViewerSendsThem)
{
    Scratch s;
    std::ofstream(s.run / "ART.ANS") << "art bytes";
    std::ofstream(s.run / "Temp.Dat") << "";
    Run_result r = run_command(s, {"/C", "Copy art.ans Temp.Dat > Nul"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(s.run / "Temp.Dat"), "art bytes");
    EXPECT_EQ(count_of(r.screen, "copied"), 0);

    r = run_command(s, {"/C", "Del TEMP.DAT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(s.run / "Temp.Dat"));
    EXPECT_TRUE(fs::exists(s.run / "ART.ANS"));
}

TEST(CommandE2e, ProgramOutputOnTheScreenOrRedirected)
{
    Scratch s;
    Run_result r = run_command(s, {"/C", "child print one \"two | three\""});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.screen.rfind("one\ntwo | three\n", 0), 0u) << r.screen;

    r = run_command(s, {"/C", "CHILD print hidden > out.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(s.run / "out.txt"), "hidden\n");
    EXPECT_EQ(count_of(r.screen, "hidden"), 0);

    r = run_command(s, {"/C", "child.exe print gone > NUL"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.screen, "gone"), 0);
}

TEST(CommandE2e, ExitCodesAndRefusals)
{
    Scratch s;
    EXPECT_EQ(run_command(s, {"/C", "child exit 7"}).exit_code, 7);
    Run_result r = run_command(s, {"/C", "nosuch"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.screen, "Bad command or file name"), 1);
    r = run_command(s, {"/C", "child print x | more"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(count_of(r.screen, "Pipes not supported"), 1);
    EXPECT_EQ(count_of(r.screen, "x"), 0);
}

TEST(CommandE2e, ChildRuntimeErrorShowsOnceAndPassesItsCode)
{
    Scratch s;
    Run_result r = run_command(s, {"/C", "child error 2"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(count_of(r.screen, "Runtime error 002 at 1234:0042."), 1) << r.screen;
    EXPECT_EQ(count_of(r.err, "Runtime error 002 at 1234:0042."), 1) << r.err;
}

TEST(CommandE2e, TheCallersGraphicsScreenStays)
{
    Scratch s;
    // The child sets mode 13h and runs an unknown command through COMSPEC:
    // the interpreter's message is drawn on the graphics screen.
    Run_result r = run_command(s, {"/C", "child graphics nosuch"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    ASSERT_EQ(r.shot.size(), 4000u + 64000u + 768u + 1u);
    EXPECT_EQ(r.shot.back(), 0x13);
    int lit = 0;
    for (int i = 0; i < 64000; ++i)
        lit += r.shot[4000 + i] != 0;
    EXPECT_GT(lit, 100);
}

}  // namespace
