// The machine's floor in the page (platform/machine/floor.h, futex.h): one
// thread, each program in an instance of its own. A wait gives the browser
// its thread back (page.js) until the word changes, the page wakes it (a
// key) or the time is up; a program's end is its instance's, so the page
// needs no exception support at all.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include "platform/machine/ending.h"
#include "platform/machine/floor.h"
#include "platform/machine/futex.h"

extern "C" {
// platform/host/page/page_library.js: asleep in the browser while *word is
// `seen`, at most `timeout_us` (-1: no limit).
void page_wait(uint32_t* word, uint32_t seen, double timeout_us);
void page_wake(uint32_t* word);
}

const bool floor_one_thread = true;

void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* timeout)
{
    double us = timeout
                    ? static_cast<double>(timeout->tv_sec) * 1e6 + static_cast<double>(timeout->tv_nsec) / 1e3
                    : -1;
    page_wait(reinterpret_cast<uint32_t*>(word), seen, us);
}

void futex_wake_all(std::atomic<uint32_t>* word) { page_wake(reinterpret_cast<uint32_t*>(word)); }

void yield_now_and_then()
{
    static double last_ms = 0;
    double now_ms = emscripten_get_now();
    if (now_ms - last_ms < 15) return;
    static uint32_t word = 0;
    page_wait(&word, 0, 0);
    last_ms = emscripten_get_now();
}

void floor_end_program(int code)
{
    std::fflush(nullptr);
    std::exit(code);
}

// No other process to die holding it.
void floor_ring_lock_attributes(pthread_mutexattr_t& attr)
{
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
}

// The page is the host of every program in it, and outlives them.
bool pc_host_gone() { return false; }
