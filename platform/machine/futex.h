// Waiting across processes on a word of the shared block. C++20's
// std::atomic::wait uses private futexes (g++ 12) and never wakes another
// process, so the shared futex calls are made directly.
// In the page there is one thread: a wait gives the browser its thread back
// (platform/host/page/page.js) until the word changes, the page wakes it
// (a key) or the time is up.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

extern "C" {
// Asleep in the browser while *word is `seen`, at most `timeout_us` (-1: no limit).
void page_wait(uint32_t* word, uint32_t seen, double timeout_us);
void page_wake(uint32_t* word);
}

inline void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* timeout)
{
    double us = timeout
                    ? static_cast<double>(timeout->tv_sec) * 1e6 + static_cast<double>(timeout->tv_nsec) / 1e3
                    : -1;
    page_wait(reinterpret_cast<uint32_t*>(word), seen, us);
}

inline void futex_wake_all(std::atomic<uint32_t>* word) { page_wake(reinterpret_cast<uint32_t*>(word)); }

// The virtual clock's waits take no real time: now and then one gives the
// browser its turn, so the page keeps drawing and typing.
inline void yield_now_and_then()
{
    static double last_ms = 0;
    double now_ms = emscripten_get_now();
    if (now_ms - last_ms < 15) return;
    static uint32_t word = 0;
    page_wait(&word, 0, 0);
    last_ms = emscripten_get_now();
}
#else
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

// Only the page's one thread needs to give its turn away.
inline void yield_now_and_then() {}
#endif
