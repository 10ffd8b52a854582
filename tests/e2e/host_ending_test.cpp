// How a host ends and what it leaves: the time limit on the real clock, a
// temporary folder without room for the machine, and the machine folders of
// hosts killed outright.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

class HostEnding : public testing::Test {
protected:
    Stage stage{"pc-ending"};
    fs::path work = stage.run;
    // The hosts' temporary folder: what they leave there is all they leave.
    fs::path tmp = stage.scratch.root / "tmp";

    void SetUp() override { fs::create_directory(tmp); }

    Run_result run(const std::vector<std::string>& steps, Settings settings, double signal_after_s = 0,
                   int sig = SIGTERM)
    {
        Run_options options;
        options.folder = work;
        settings["TMPDIR"] = tmp.string();
        settings["PC_SHOTS"] = stage.shots.string();
        options.settings = settings;
        options.wall_limit_s = 30;
        options.signal_after_s = signal_after_s;
        options.signal = sig;
        return run_program(PC_PROBE, steps, options);
    }

    std::vector<std::string> left_in_tmp() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
        return names;
    }
};

// On the real clock the host keeps the limit itself: a program that never
// waits ends at it, one that looks at the machine at once, one that never
// looks after a grace, and neither leaves its machine behind.
TEST_F(HostEnding, TimeLimitOnTheRealClockIsKeptByTheHost)
{
    const struct {
        const char* step;
        const char* message;
        double wall_limit_s;
    } cases[] = {
        {"busy", "pc: time limit of 300 ms reached", 1.5},
        {"hog", "the host ends it", 4.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Run_result r = run({c.step}, {{"PC_CLOCK", "real"}, {"PC_TIMEOUT", "300"}});
        EXPECT_EQ(r.exit_code, 124) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_GE(r.wall_s, 0.3);
        EXPECT_LT(r.wall_s, c.wall_limit_s);
        EXPECT_TRUE(left_in_tmp().empty());
    }
}

// A temporary folder with no room for the machine: one clear line and exit
// 1, no bus error, nothing left in the folder.
TEST_F(HostEnding, TemporaryFolderWithoutRoomFailsWithOneLine)
{
    if (mount("tmpfs", tmp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    Run_result r = run({"text:0:ran", "return:0"}, {});
    std::vector<std::string> left = left_in_tmp();
    umount2(tmp.c_str(), MNT_DETACH);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("no room for the machine in " + tmp.string()), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("ran"), std::string::npos);
    EXPECT_TRUE(left.empty());
}

// Rewrites the host process number inside a machine file.
void set_host_pid(const fs::path& file, int32_t pid)
{
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &pid, sizeof pid, offsetof(Machine, host.pid)), static_cast<ssize_t>(sizeof pid));
    close(fd);
}

// A new host removes the machine folders of its own user whose host is gone,
// and only those: a live host's (its process there, or its lock held, as by
// a host this one cannot see) and another user's stay.
TEST_F(HostEnding, MachineFoldersOfKilledHostsAreRemovedAtTheNextStart)
{
    Run_result killed = run({"echo:1"}, {{"PC_CLOCK", "real"}, {"PC_KEYS", "{wait 20000}x"}}, 0.5, SIGKILL);
    EXPECT_EQ(killed.exit_code, -1);
    std::vector<std::string> left = left_in_tmp();
    ASSERT_EQ(left.size(), 1u);
    fs::path stale = tmp / left[0];
    ASSERT_EQ(stale.filename().string().rfind("pc-machine-", 0), 0u) << stale;

    auto copy_of_stale = [&](const std::string& name) {
        fs::create_directory(tmp / name);
        fs::copy_file(stale / "machine", tmp / name / "machine");
        return tmp / name;
    };
    fs::path alive = copy_of_stale("pc-machine-alive");
    set_host_pid(alive / "machine", static_cast<int32_t>(getpid()));
    fs::path locked = copy_of_stale("pc-machine-locked");
    int lock_fd = open((locked / "machine").c_str(), O_RDONLY);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(flock(lock_fd, LOCK_SH), 0);
    fs::path foreign = copy_of_stale("pc-machine-foreign");
    bool chowned = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0 &&
                   chown((foreign / "machine").c_str(), 65534, 65534) == 0;
    if (!chowned) fs::remove_all(foreign);
    fs::path other = copy_of_stale("not-a-machine");
    // What the programs kept beside the block goes with it.
    write_text(stale / "aliases", "the machine's aliases");
    write_text(stale / "aliases.lock", "");

    Run_result r = run({"return:0"}, {});
    close(lock_fd);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(alive / "machine"));
    EXPECT_TRUE(fs::exists(locked / "machine"));
    EXPECT_TRUE(fs::exists(other / "machine"));
    if (chowned) {
        EXPECT_TRUE(fs::exists(foreign / "machine"));
    }
    EXPECT_EQ(left_in_tmp().size(), chowned ? 4u : 3u);
}

}  // namespace
