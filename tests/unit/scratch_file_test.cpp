// The viewer's claim on its scratch file Temp.Dat (viewer/commands.cpp):
// borrowed from a viewer of the same machine that holds this folder's and
// waits, refused when anyone else holds it, held (and the machine's word
// given back at the end) when free.
// Each claim runs in a forked process, as each viewer is one, on the one
// machine block (a shared mapping, so the forks share it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/machine/machine.h"
#include "tests/unit/test_support.h"
#include "viewer/commands.h"

namespace {

struct Scratch_file : Scratch_machine {
    pid_t holder = -1;
    int release_fd = -1;

    // A process that holds Temp.Dat locked, as a viewer does, until released.
    void start_holder()
    {
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        holder = fork();
        if (holder == 0) {
            close(release[1]);
            const int fd = open(scratch_file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            const bool ok = fd >= 0 && write(fd, "the holder's member", 19) == 19 && flock(fd, LOCK_EX) == 0;
            if (write(ready[1], ok ? "y" : "n", 1) != 1) _exit(1);
            char c;
            while (read(release[0], &c, 1) > 0) {}
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_fd = release[1];
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        ASSERT_EQ(c, 'y');
    }
    void TearDown() override
    {
        if (holder > 0) {
            close(release_fd);
            waitpid(holder, nullptr, 0);
        }
        Scratch_machine::TearDown();
    }

    // A viewer's claim from its start to its end, in a process of its own.
    Scratch_claim claim_in_a_viewer()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            Scratch_claim claim;
            {
                Scratch_file_owner owner;
                claim = claim_scratch_file();
            }
            _exit(static_cast<int>(claim));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? static_cast<Scratch_claim>(WEXITSTATUS(status))
                                 : Scratch_claim::unavailable;
    }
    // The machine says `pid` holds the scratch file of `folder`.
    void name_holder(int32_t pid, const std::string& folder)
    {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        machine()->scratch.device.store(static_cast<uint64_t>(st.st_dev));
        machine()->scratch.inode.store(static_cast<uint64_t>(st.st_ino));
        machine()->scratch.holder.store(pid);
    }
};

const char* claim_name(Scratch_claim c)
{
    switch (c) {
    case Scratch_claim::held: return "held";
    case Scratch_claim::borrowed: return "borrowed";
    case Scratch_claim::in_use: return "in use";
    case Scratch_claim::unavailable: return "unavailable";
    }
    return "?";
}

pid_t gone_process()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(Scratch_file, BorrowedOnlyFromALiveViewerOfTheMachineHoldingThisFoldersFile)
{
    start_holder();
    std::filesystem::create_directory("elsewhere");
    const struct {
        const char* machine_says;
        int32_t pid;  // 0: the holder's
        const char* folder;
        Scratch_claim claim;
    } cases[] = {
        {"nothing", -1, nullptr, Scratch_claim::in_use},
        {"its viewer holds another folder's", 0, "elsewhere", Scratch_claim::in_use},
        {"a viewer that is gone holds this one's", static_cast<int32_t>(gone_process()), ".",
         Scratch_claim::in_use},
        {"the holder holds this one's", 0, ".", Scratch_claim::borrowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine_says);
        machine()->scratch.holder.store(0);
        if (c.folder) name_holder(c.pid == 0 ? holder : c.pid, c.folder);
        const bool lent = c.claim == Scratch_claim::borrowed;
        EXPECT_STREQ(claim_name(claim_in_a_viewer()), claim_name(c.claim));
        // Refused: left exactly as it is. Borrowed: emptied at the start and
        // there for its holder at the borrower's end.
        EXPECT_EQ(file_content(scratch_file), lent ? "" : "the holder's member");
        EXPECT_EQ(machine()->scratch.holder.load(), c.folder ? (c.pid == 0 ? holder : c.pid) : 0)
            << "the machine's word on the holder is not the borrower's to change";
    }
}

// A free file is held, the machine says so while it is, and at the end the
// file goes and the machine says again what it said before (a viewer of the
// machine elsewhere, waiting).
TEST_F(Scratch_file, AFreeFileIsHeldAndTheMachinesWordPutBackAtTheEnd)
{
    std::filesystem::create_directory("elsewhere");
    name_holder(4242, "elsewhere");
    const uint64_t inode = machine()->scratch.inode.load();
    const pid_t pid = fork();
    if (pid == 0) {
        bool named = false;
        {
            Scratch_file_owner owner;
            named =
                claim_scratch_file() == Scratch_claim::held && machine()->scratch.holder.load() == getpid();
        }
        _exit(named ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held, the machine naming the viewer";
    EXPECT_FALSE(std::filesystem::exists(scratch_file));
    EXPECT_EQ(machine()->scratch.holder.load(), 4242);
    EXPECT_EQ(machine()->scratch.inode.load(), inode);
}

}  // namespace
