// The machine's table of aliases: programs of one machine (each a process of
// its own here, whose DOS layer has handed out nothing before) name a file
// alike after the folder changed; bad and full tables leave each program its
// own binding; concurrent writers lose nothing.

#include "platform/dos/alias_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string read_file(const fs::path& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// Runs `program` in a forked process and gives back what it returned. The
// test process itself never lists a folder, so each program starts with
// nothing handed out, as a program the viewer starts does.
std::string as_program(const std::function<std::string()>& program)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const std::string out = program();
        std::size_t put = 0;
        while (put < out.size()) {
            const ssize_t n = write(pipe_fds[1], out.data() + put, out.size() - put);
            if (n <= 0) _exit(1);
            put += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "program failed";
    return got;
}

// What a program sees: each ZIP file listed, as "ALIAS=host name".
std::string listing()
{
    std::string out;
    for (const std::string& alias : dos_find_files("*.ZIP"))
        out += alias + "=" + dos_resolve_name(alias) + "\n";
    return out;
}

std::string resolved(const std::string& alias)
{
    return as_program([&] { return dos_resolve_name(alias); });
}

struct Machine_table : ::testing::Test {
    Scratch_folder scratch;
    fs::path art = scratch.path() / "art";
    fs::path table = scratch.path() / "machine" / "aliases";

    void SetUp() override
    {
        fs::create_directory(art);
        // The machine's private folder, as the host makes it.
        fs::create_directory(table.parent_path());
        fs::permissions(table.parent_path(), fs::perms::owner_all);
        fs::current_path(art);
        // As the host sets it for every program of the machine.
        setenv("PC_MACHINE", (table.parent_path() / "machine").c_str(), 1);
    }
    void TearDown() override { unsetenv("PC_MACHINE"); }
};

TEST_F(Machine_table, IsBesideTheMachinesBlock)
{
    EXPECT_EQ(alias_store_path(), table.string());
    unsetenv("PC_MACHINE");
    EXPECT_EQ(alias_store_path(), "") << "a program outside any machine has none";
}

// The first program lists the folder; a file comes or goes; a program
// started after it lists it again and opens by the first one's aliases.
TEST_F(Machine_table, ProgramsStartedLaterKeepTheAliasesHandedOutBefore)
{
    struct Case {
        const char* change;
        std::vector<std::string> at_start;
        std::function<void()> change_folder;
        std::string first_view, later_view;
        const char* gone_alias;  // an alias of a file gone: names nothing
    };
    const Case cases[] = {
        {"a file added",
         {"long_archive_b.zip"},
         [] { make_file("long_archive_a.zip"); },
         "LONG_A~1.ZIP=long_archive_b.zip\n",
         "LONG_A~1.ZIP=long_archive_b.zip\nLONG_A~2.ZIP=long_archive_a.zip\n",
         nullptr},
        {"a file deleted",
         {"long_archive_a.zip", "long_archive_b.zip"},
         [] { fs::remove("long_archive_a.zip"); },
         "LONG_A~1.ZIP=long_archive_a.zip\nLONG_A~2.ZIP=long_archive_b.zip\n",
         "LONG_A~2.ZIP=long_archive_b.zip\n",
         "LONG_A~1.ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        for (const auto& e : fs::directory_iterator(art)) fs::remove(e.path());
        fs::remove(table);
        for (const std::string& name : c.at_start) make_file(name);
        EXPECT_EQ(as_program(listing), c.first_view);
        c.change_folder();
        EXPECT_EQ(as_program(listing), c.later_view);
        // A third program resolves without listing first, and agrees.
        EXPECT_EQ(resolved(c.later_view.substr(0, 12)), "long_archive_b.zip");
        if (c.gone_alias) EXPECT_EQ(resolved(c.gone_alias), c.gone_alias);
    }
}

// A folder of 8.3 names has no alias to hand out: listing it and opening
// in it leave the machine's table alone; the first long name makes it.
TEST_F(Machine_table, AFolderOf83NamesLeavesTheTableAlone)
{
    make_file("SHORT.ZIP");
    make_file("other.zip");
    EXPECT_EQ(as_program(listing), "other.zip=other.zip\nSHORT.ZIP=SHORT.ZIP\n");
    EXPECT_EQ(resolved("NONE~1.ZIP"), "NONE~1.ZIP");
    EXPECT_FALSE(fs::exists(table));
    make_file("long_archive.zip");
    EXPECT_EQ(as_program(listing),
              "LONG_A~1.ZIP=long_archive.zip\nother.zip=other.zip\nSHORT.ZIP=SHORT.ZIP\n");
    EXPECT_TRUE(fs::exists(table));
}

// Without a machine, as a program run by hand: every program forms the
// folder's aliases afresh.
TEST_F(Machine_table, WithoutAMachineEachProgramFormsItsOwn)
{
    unsetenv("PC_MACHINE");
    make_file("long_archive_b.zip");
    EXPECT_EQ(as_program(listing), "LONG_A~1.ZIP=long_archive_b.zip\n");
    make_file("long_archive_a.zip");
    EXPECT_EQ(resolved("LONG_A~1.ZIP"), "long_archive_a.zip");
    EXPECT_FALSE(fs::exists(table));
}

Alias_store valid_store()
{
    return {{"1:2:/some/folder", {{"long_archive_b.zip", "LONG_A~1.ZIP"}, {"my art", "MYART~1"}}}};
}

// A table that cannot be used (damaged, forged, not a file of ours) is left
// as it is; each program keeps its own word: an alias it listed names the
// same file after the folder changed, in that program.
TEST_F(Machine_table, ABadTableLeavesEachProgramItsOwnBinding)
{
    const std::string good = alias_store_bytes(valid_store());
    Alias_store store;
    ASSERT_TRUE(alias_store_parse(good, store));
    EXPECT_EQ(store, valid_store());

    std::string flipped = good;
    flipped.back() ^= 0x01;
    Alias_store twice = valid_store();
    twice.begin()->second["another long name"] = "LONG_A~1.ZIP";
    Alias_store lower = valid_store();
    lower.begin()->second["x y z"] = "xyz~1";
    Alias_store long_alias = valid_store();
    long_alias.begin()->second["x y z"] = "LONGERTHAN~1.ZIP";
    Alias_store with_path = valid_store();
    with_path.begin()->second["../up"] = "UP~1";
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"random bytes", "not a table of aliases at all, just some text"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"a byte changed", flipped},
        {"another version",
         [&] {
             std::string b = good;
             b[8] = 2;
             return b;
         }()},
        {"one alias for two files", alias_store_bytes(twice)},
        {"an alias in lower case", alias_store_bytes(lower)},
        {"an alias that is not 8.3", alias_store_bytes(long_alias)},
        {"a host name with a slash", alias_store_bytes(with_path)},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(alias_store_parse(b.bytes, store));
        EXPECT_TRUE(store.empty());
        for (const auto& e : fs::directory_iterator(art)) fs::remove(e.path());
        write_file(table, b.bytes);
        make_file("long_archive_b.zip");
        const std::string own = as_program([] {
            std::string out = listing();
            make_file("long_archive_a.zip");
            return out + listing();
        });
        EXPECT_EQ(own, "LONG_A~1.ZIP=long_archive_b.zip\n"
                       "LONG_A~1.ZIP=long_archive_b.zip\nLONG_A~2.ZIP=long_archive_a.zip\n");
        EXPECT_EQ(read_file(table), b.bytes) << "a bad table is never written over";
    }
}

TEST_F(Machine_table, ATableThatIsNoFileOfOursIsNotUsed)
{
    const fs::path elsewhere = scratch.path() / "elsewhere";
    write_file(elsewhere, alias_store_bytes({}));
    const struct {
        const char* what;
        std::function<void()> make;
        bool readable;  // as an empty table
    } places[] = {
        {"a link", [&] { fs::create_symlink(elsewhere, table); }, false},
        {"a folder", [&] { fs::create_directory(table); }, false},
        // A FIFO in any of its places must not hang a program that opens it.
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); }, false},
        {"a FIFO for its lock", [&] { ASSERT_EQ(mkfifo((table.string() + ".lock").c_str(), 0600), 0); },
         false},
        {"a FIFO where a new table is written",
         [&] { ASSERT_EQ(mkfifo((table.string() + ".new").c_str(), 0600), 0); }, true},
        {"a machine folder that is gone", [&] { fs::remove_all(table.parent_path()); }, true},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.what);
        fs::remove_all(table.parent_path());
        fs::create_directories(table.parent_path());
        for (const auto& e : fs::directory_iterator(art)) fs::remove(e.path());
        p.make();
        make_file("long_archive_b.zip");
        EXPECT_EQ(as_program(listing), "LONG_A~1.ZIP=long_archive_b.zip\n");
        Dos_alias_table t;
        EXPECT_EQ(alias_store_read(table.string(), "1:2:/x", t), p.readable);
        EXPECT_FALSE(alias_store_update(table.string(), "1:2:/x", [](const Dos_alias_table&) {
            return Dos_alias_table{{"one more", "ONEMOR~1"}};
        }));
        EXPECT_EQ(read_file(elsewhere), alias_store_bytes({})) << "nothing written through the link";
    }
}

// A full table takes no more; the program's aliases are the folder's own
// and stay its own, and the table is as it was.
TEST_F(Machine_table, AFullTableTakesNothingMore)
{
    Alias_store full;
    Dos_alias_table& other = full["1:2:/another/folder"];
    for (std::size_t i = 0; other.size() < alias_store_max_entries; ++i)
        other["long name " + std::to_string(i)] = "LONGNA~" + std::to_string(i % 9 + 1) + "." +
                                                  std::string(1, static_cast<char>('A' + i / 9 % 26)) +
                                                  std::string(1, static_cast<char>('A' + i / 234 % 26)) +
                                                  std::string(1, static_cast<char>('A' + i / 6084 % 26));
    const std::string bytes = alias_store_bytes(full);
    Alias_store back;
    ASSERT_TRUE(alias_store_parse(bytes, back)) << "a table at its bound is a table";
    write_file(table, bytes);
    make_file("long_archive_b.zip");
    const std::string own = as_program([] {
        std::string out = listing();
        make_file("long_archive_a.zip");
        return out + listing();
    });
    EXPECT_EQ(own, "LONG_A~1.ZIP=long_archive_b.zip\n"
                   "LONG_A~1.ZIP=long_archive_b.zip\nLONG_A~2.ZIP=long_archive_a.zip\n");
    EXPECT_EQ(read_file(table), bytes);
    EXPECT_FALSE(alias_store_update(table.string(), "1:2:/f", [](const Dos_alias_table&) {
        return Dos_alias_table{{"one more", "ONEMOR~1"}};
    }));
}

// Programs writing at once, each its own bindings: the lock keeps every
// one of them (a lost update would drop another writer's).
TEST_F(Machine_table, WritersAtOnceLoseNothing)
{
    constexpr int writers = 6, each = 25;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < each; ++i) {
                const std::string n = std::to_string(w * each + i);
                const bool ok = alias_store_update(table.string(), "1:2:/f", [&](const Dos_alias_table&) {
                    return Dos_alias_table{{"host " + n, "H~" + n}};
                });
                if (!ok) _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Dos_alias_table t;
    ASSERT_TRUE(alias_store_read(table.string(), "1:2:/f", t));
    EXPECT_EQ(t.size(), static_cast<std::size_t>(writers * each));
    for (int n = 0; n < writers * each; ++n)
        EXPECT_EQ(t["host " + std::to_string(n)], "H~" + std::to_string(n));
    struct stat st {};
    ASSERT_EQ(stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(table.string() + ".new"));
}

// A binding the table has already keeps its alias: a later program cannot
// move a file to another alias, nor give its alias to another file.
TEST_F(Machine_table, BindingsInTheTableStayAsTheyAre)
{
    auto add = [&](const Dos_alias_table& added) {
        return alias_store_update(table.string(), "1:2:/f", [&](const Dos_alias_table&) { return added; });
    };
    ASSERT_TRUE(add({{"long_archive_b.zip", "LONG_A~1.ZIP"}}));
    ASSERT_TRUE(add({{"long_archive_b.zip", "LONG_A~3.ZIP"}, {"long_archive_a.zip", "LONG_A~1.ZIP"}}));
    Dos_alias_table t;
    ASSERT_TRUE(alias_store_read(table.string(), "1:2:/f", t));
    EXPECT_EQ(t, (Dos_alias_table{{"long_archive_b.zip", "LONG_A~1.ZIP"}}));
}

}  // namespace
