// Waiting across processes on a word of the shared block. C++20's
// std::atomic::wait uses private futexes (g++ 12) and never wakes another
// process, so the shared futex calls are made directly (floor_native.cpp).
// In the page there is one thread: a wait gives the browser its thread back
// until the word changes, the page wakes it (a key) or the time is up (the
// page's code, platform/host/page/page_machine.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

// Sleeps while *word is `seen`, at most `timeout` (null: no limit), or until woken.
void futex_wait(std::atomic<uint32_t>* word, uint32_t seen, const timespec* timeout);

// Wakes every process and thread sleeping on *word.
void futex_wake_all(std::atomic<uint32_t>* word);

// The virtual clock's waits take no real time: on one thread (the page) now
// and then one gives the browser its turn, so the page keeps drawing and
// typing. Elsewhere nothing.
void yield_now_and_then();
