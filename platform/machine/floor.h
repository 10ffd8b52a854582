// What the machine takes from the floor it runs on: natively processes that
// share the block (floor_native.cpp), in the page one thread in an instance
// of its own per program (the page's code, platform/host/page/page_machine.cpp).
// CMake picks one.
#pragma once

#include <pthread.h>

// True where the programs take turns on one thread and no other process can
// ask for the end (the page): a wait for a key need not look up now and then.
extern const bool floor_one_thread;

// Ends this program with `code`: natively it unwinds to the program's entry,
// giving back on the way what it borrowed (owned.h); in the page the
// instance simply ends, its output flushed, taking everything with it.
[[noreturn]] void floor_end_program(int code);

// The keyboard ring's lock, shared by the programs of the machine: natively
// robust, so a program that dies holding it does not stop the others.
void floor_ring_lock_attributes(pthread_mutexattr_t& attr);
