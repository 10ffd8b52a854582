// The sequence lock of the shared block: a reader never takes a torn record
// while writers change it, one writer at a time; what a look gives at each
// state of the serial (idle, under way, moved meanwhile, left odd by a killed
// writer, wrapped); and a write's end wakes a sleeper on the serial. The
// serial lives in a shared mapping, so the same holds between processes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/futex.h"
#include "platform/machine/seqlock.h"

namespace {

// A record of many words, written one at a time, so a copy taken in the
// middle of a write differs from word to word.
constexpr int record_words = 32;
struct Record {
    std::atomic<uint32_t> serial{0};
    std::atomic<uint32_t> word[record_words] = {};
};

void write_record(Record& r, uint32_t value)
{
    const uint32_t under_way = seqlock_write_begin(r.serial);
    for (auto& w : r.word) w.store(value, std::memory_order_relaxed);
    seqlock_write_end(r.serial, under_way);
}

struct Copy {
    uint32_t word[record_words];
    bool whole() const
    {
        for (uint32_t w : word)
            if (w != word[0]) return false;
        return true;
    }
};

auto copier(const Record& r, Copy& c)
{
    return [&r, &c] {
        for (int i = 0; i < record_words; ++i) c.word[i] = r.word[i].load(std::memory_order_relaxed);
    };
}

TEST(Seqlock, AReaderNeverTakesATornRecordFromWritersInTurn)
{
    // Two writers (as a program and its child may both write the credits)
    // and two readers: one that must have an answer, one that only looks.
    Record r;
    constexpr uint32_t writes_each = 20000;
    std::atomic<bool> reading{false}, done{false};
    std::atomic<int> torn{0};
    std::set<uint32_t> seen_values;
    bool looked_after = false;

    std::thread reader([&] {
        Copy c{};
        auto take = [&] {
            const uint32_t serial = seqlock_read(r.serial, copier(r, c));
            if (!c.whole() || (serial & 1) != 0) torn.fetch_add(1);
            seen_values.insert(c.word[0]);
        };
        do {
            take();
            reading.store(true);
        } while (!done.load());
        take();  // once the writers are done
    });
    std::thread looker([&] {
        Copy c{};
        uint32_t serial = 0;
        auto look = [&] {
            const bool whole = seqlock_try_read(r.serial, copier(r, c), serial);
            if (whole && (!c.whole() || (serial & 1) != 0)) torn.fetch_add(1);
            return whole;
        };
        while (!done.load()) look();
        looked_after = look();
    });
    while (!reading.load()) std::this_thread::yield();
    // Writer 1 writes odd values, writer 2 even ones, so their copies never match.
    auto writer = [&](uint32_t parity) {
        for (uint32_t i = 1; i <= writes_each; ++i) write_record(r, 2 * i + parity);
    };
    std::thread w1(writer, 1), w2(writer, 0);
    w1.join();
    w2.join();
    done.store(true);
    reader.join();
    looker.join();

    EXPECT_EQ(torn.load(), 0);
    // The reader saw the record before the writes and after them.
    EXPECT_EQ(*seen_values.begin(), 0u);
    EXPECT_GE(*seen_values.rbegin(), 2 * writes_each);
    EXPECT_TRUE(looked_after) << "no write under way, so a look is whole";
    // Every write went from even through odd to even, none overlapping another.
    EXPECT_EQ(r.serial.load(), 2 * 2 * writes_each);
}

// A record whose look can have the serial move under it, as a writer in
// another process would.
struct Look_case {
    std::string what;
    uint32_t serial;    // when the look starts
    uint32_t moved_by;  // how far the serial moves during the first copy
    bool whole;         // seqlock_try_read's answer
    int copies;         // copies seqlock_read takes
    uint32_t read_at;   // the serial seqlock_read gives
};

TEST(Seqlock, ALookAtEachStateOfTheSerial)
{
    const std::vector<Look_case> cases = {
        {"idle", 4, 0, true, 1, 4},
        {"idle at the top", 0xFFFFFFFEu, 0, true, 1, 0xFFFFFFFEu},
        {"a whole write during the copy: copied again", 4, 2, false, 2, 6},
        // A writer killed in the middle: waited out a while, then taken as it is.
        {"a write begun during the copy, never ended", 4, 1, false, 2, 5},
        {"a write under way, never ended", 5, 0, false, 1, 5},
    };
    for (const Look_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<uint32_t> serial{c.serial};
        int copies = 0;
        auto copy = [&] {
            if (++copies == 1) serial.fetch_add(c.moved_by);
        };
        uint32_t seen = 12345;
        EXPECT_EQ(seqlock_try_read(serial, copy, seen), c.whole);
        EXPECT_EQ(seen, c.whole ? c.serial : 12345u) << "the serial is given only with a whole copy";
        EXPECT_EQ(copies, c.serial % 2 == 0 ? 1 : 0) << "no copy taken while a write is under way";

        serial.store(c.serial);
        copies = 0;
        EXPECT_EQ(seqlock_read(serial, copy), c.read_at);
        EXPECT_EQ(copies, c.copies);
    }
}

struct Write_case {
    std::string what;
    uint32_t serial;     // before the write
    uint32_t under_way;  // while it is under way
};

TEST(Seqlock, AWriteMakesTheSerialOddThenEvenAndTakesOverAKilledWritersWrite)
{
    const std::vector<Write_case> cases = {
        {"idle", 4, 5},
        {"idle at the top", 0xFFFFFFFEu, 0xFFFFFFFFu},
        // A killed writer's serial moves on too, so a reader that saw it odd sees it move.
        {"left under way", 7, 9},
        {"left under way at the top", 0xFFFFFFFFu, 1},
    };
    for (const Write_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<uint32_t> serial{c.serial};
        const uint32_t under_way = seqlock_write_begin(serial);
        EXPECT_EQ(under_way, c.under_way);
        EXPECT_EQ(serial.load(), c.under_way);
        seqlock_write_end(serial, under_way);
        EXPECT_EQ(serial.load(), c.under_way + 1);
        EXPECT_EQ(serial.load() % 2, 0u);
    }
}

TEST(Seqlock, TheEndOfAWriteWakesASleeperOnTheSerial)
{
    std::atomic<uint32_t> serial{2};
    std::atomic<uint32_t> woke_at{0};
    std::thread sleeper([&] {
        // A minute at most: woken, it is back long before.
        timespec limit{60, 0};
        while (serial.load() == 2) futex_wait(&serial, 2, &limit);
        woke_at.store(serial.load());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto begun = std::chrono::steady_clock::now();
    seqlock_write_end(serial, seqlock_write_begin(serial));
    sleeper.join();
    EXPECT_EQ(woke_at.load(), 4u);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30)) << "not woken";
}

// A record in a mapping shared with the children this process forks.
class Seqlock_across_processes : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* p = mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        r = new (p) Record;
    }
    void TearDown() override { munmap(r, sizeof(Record)); }
    // The child's exit code once it ends.
    static int ended(pid_t child)
    {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    Record* r = nullptr;
};

TEST_F(Seqlock_across_processes, AnotherProcessWritesWholeRecordsAndWakesASleeperHere)
{
    constexpr uint32_t writes = 20000;
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Waits until the parent sleeps on the serial, so the first write's end must wake it.
        while (r->word[0].load() == 0) sched_yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (uint32_t i = 2; i <= writes; ++i) write_record(*r, i);
        _exit(0);
    }
    write_record(*r, 1);
    const uint32_t before = r->serial.load();
    timespec limit{60, 0};
    const auto asleep = std::chrono::steady_clock::now();
    while (r->serial.load() == before) futex_wait(&r->serial, before, &limit);
    EXPECT_LT(std::chrono::steady_clock::now() - asleep, std::chrono::seconds(30)) << "not woken";
    int torn = 0;
    Copy c{};
    do {
        seqlock_read(r->serial, copier(*r, c));
        if (!c.whole()) ++torn;
    } while (c.word[0] != writes);
    EXPECT_EQ(ended(writer), 0);
    EXPECT_EQ(torn, 0);
}

TEST_F(Seqlock_across_processes, AWriteThatAKilledProcessLeftUnderWayIsTakenOverByTheNext)
{
    write_record(*r, 1);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        seqlock_write_begin(r->serial);
        r->word[0].store(2);
        _exit(0);  // killed in the middle
    }
    ASSERT_EQ(ended(writer), 0);
    Copy c{};
    uint32_t serial = 0;
    EXPECT_FALSE(seqlock_try_read(r->serial, copier(*r, c), serial)) << "a torn record is never whole";
    EXPECT_EQ(seqlock_read(r->serial, copier(*r, c)) % 2, 1u) << "taken as it stands, not waited on for ever";
    write_record(*r, 3);
    ASSERT_TRUE(seqlock_try_read(r->serial, copier(*r, c), serial));
    EXPECT_TRUE(c.whole());
    EXPECT_EQ(c.word[0], 3u);
}

}  // namespace
