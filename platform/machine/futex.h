// Waiting across processes on a word of the shared block. C++20's
// std::atomic::wait uses private futexes (g++ 12) and never wakes another
// process, so the shared futex calls are made directly.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// Sleeps while *word is `seen`, at most `timeout` (null: no limit), or until woken.
inline void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, timeout, nullptr, 0);
}

// Wakes every process and thread sleeping on *word.
inline void futex_wake_all(std::atomic<uint32_t>* word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}
