// Starting a program of the host: a child that an Owned_child waits for, or
// this process turned into it. The one place of the tree that forks and
// execs, so every start places its descriptors, its folder and its signals
// the same way, and a start that fails says so to its caller (never as an
// exit code of a child that could not run).
#pragma once

#include <string>
#include <vector>

#include "platform/machine/owned.h"

// A descriptor the child gets: `from` here (-1: /dev/null) as `to` there.
struct Child_fd {
    int from;
    int to;
};

struct Child_plan {
    std::string program;            // run as named, never looked up on PATH nor through a shell
    std::vector<std::string> args;  // after argv[0], which is `program`
    std::string folder;             // where it starts; empty: here
    std::vector<Child_fd> fds;      // 0, 1 and 2 not named are this process's own
    bool only_these_fds = false;    // every descriptor from 3 up not named is closed
    bool own_environment = false;   // `environment` instead of this process's
    std::vector<std::string> environment;
    bool default_interrupts = false;  // SIGINT and SIGQUIT back to their default, though ignored here
    bool ends_with_parent = false;    // SIGTERM should this process die (a thread's end does not count)
};

// Starts the child. On failure the owner holds no child, errno says why and
// `why` which step failed ("cannot start PROGRAM: ...", "cannot enter the
// folder FOLDER: ...").
Owned_child spawn_child(const Child_plan& plan, std::string& why);

// This process becomes the plan's program (its folder entered, no fork);
// returns only when it cannot, with errno and `why` as above. The plan's
// descriptors and signals are not applied.
void become_program(const Child_plan& plan, std::string& why);

// The child's end as an exit code: its own, 128 + N when signal N ended it,
// -1 when it cannot be waited for.
int wait_exit_code(Owned_child& child);
