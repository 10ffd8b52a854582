// The scratch file on the viewer's endings other than the quit, and a
// scratch name that is a link to a file elsewhere.
#include <fcntl.h>
#include <sys/file.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/viewer_harness.h"
#include "tests/unit/zip_fixtures.h"

namespace {

// Every ending that is not a crash takes the scratch file away as the quit
// does: a time limit, the script used up, and the signals a user sends.
TEST_F(ViewerTest, ScratchFileGoesOnEveryEndingThatIsNotACrash)
{
    struct Case {
        const char* what;
        std::string keys;
        Settings env;
        int signal;  // 0: none
        int exit_code;
    };
    const Case cases[] = {
        {"time limit", "{wait 60000}5", {{"PC_TIMEOUT", "1000"}}, 0, 124},
        {"script used up", "5", {}, 0, 124},
        // On the real clock, so the program is still waiting when the signal comes.
        {"Ctrl+C", "{wait 60000}5", {{"PC_CLOCK", "real"}}, SIGINT, 128 + SIGINT},
        {"kill", "{wait 60000}5", {{"PC_CLOCK", "real"}}, SIGTERM, 128 + SIGTERM},
        {"hangup", "{wait 60000}5", {{"PC_CLOCK", "real"}}, SIGHUP, 128 + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_file("Temp.Dat", "left from before");
        signal_after_s = c.signal != 0 ? 0.7 : 0;
        signal = c.signal;
        Viewer_result r = run(c.keys, c.env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.errors;
        EXPECT_FALSE(exists("Temp.Dat"));
    }
}

// A scratch name that links elsewhere: neither the start-up nor the quit's
// Del writes, empties or removes anything through it.
TEST_F(ViewerTest, ScratchFileThatIsALinkLeavesItsTargetAlone)
{
    std::filesystem::create_directory(dir / "far");
    make_file("far/victim.txt", "victim");
    ASSERT_EQ(symlink("far/victim.txt", (dir / "TEMP.DAT").c_str()), 0);
    Viewer_result r = run(to_menu + "8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(read_text(dir / "far/victim.txt"), "victim");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "TEMP.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Ended by a time limit: the same.
    r = run("{wait 60000}5", {{"PC_TIMEOUT", "1000"}});
    EXPECT_EQ(r.exit_code, 124) << r.errors;
    EXPECT_EQ(read_text(dir / "far/victim.txt"), "victim");
    EXPECT_EQ(lstat((dir / "TEMP.DAT").c_str(), &st), 0);
}

// Started with standard input, output and error all closed, the viewer
// still runs its quit: the interpreter starts and deletes the scratch file.
TEST_F(ViewerTest, RunsWithItsStandardDescriptorsClosed)
{
    std::vector<std::string> vars = program_environment({{"PC_KEYS", to_menu + "8"},
                                                         {"PC_SHOTS", shots.string()},
                                                         {"COMSPEC", VIEWER_COMSPEC},
                                                         {"PC_EXIT_SHOT", "exit"}});
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = VIEWER_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        close(0);
        close(1);
        close(2);
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists("Temp.Dat"));
    EXPECT_EQ(trimmed(shot("exit").row(21)), "VORTEQ Ansi Viewer Version 1.02");
}

}  // namespace

namespace {

// A second viewer in a folder whose scratch file another viewer holds (its
// lock taken here) says so and ends with exit code 1, the file untouched.
TEST_F(ViewerTest, ASecondViewerInTheFolderSaysSoAndEnds)
{
    make_file("Temp.Dat", "the other viewer's member");
    const int held = open((dir / "Temp.Dat").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    Viewer_result r = run("{shot refused}{Enter}", {{"PC_EXIT_SHOT", "exit"}});
    close(held);
    EXPECT_EQ(r.exit_code, 1) << r.errors;
    Shot refused = shot("refused");
    EXPECT_EQ(trimmed(refused.lines[0]), "Another viewer is running in this folder:");
    EXPECT_EQ(trimmed(refused.lines[1]), std::filesystem::canonical(dir).string());
    EXPECT_NE(refused.lines[4].find("PAUSE"), std::string::npos) << refused.lines[4];
    EXPECT_NE(r.errors.find("another viewer is running in " + std::filesystem::canonical(dir).string()),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(read_text(dir / "Temp.Dat"), "the other viewer's member");
}

// A FIFO named TEMP.DAT: no scratch file, key 7 says so, the quit leaves it.
TEST_F(ViewerTest, AScratchNameThatIsAFifoStaysAndKeySevenSaysWhy)
{
    ASSERT_EQ(mkfifo((dir / "TEMP.DAT").c_str(), 0600), 0);
    std::filesystem::copy_file(VIEWER_PKUNZIP, dir / "PKUNZIP.EXE");
    write_bytes(dir / "ART.ZIP", make_zip({packed_member("A.ANS", as_bytes("\x1b[2JArt\r\n"), 8)}));
    Viewer_result r = run(to_menu + "7{Enter}A.ANS{Enter}{shot view}{Enter}8");
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(trimmed(shot("view").lines[0]),
              "Cannot view A.ANS from ART.ZIP: the scratch file Temp.Dat cannot be written.");
    struct stat st {};
    ASSERT_EQ(lstat((dir / "TEMP.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
