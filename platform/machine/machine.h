// The machine's lifecycle: made by the host, attached to by its programs,
// an in-process one for tests; and its power-on state.
#pragma once

#include <string>

#include "platform/machine/block.h"

// Creates a new machine in a private file (mode 0600) and maps it; sets the
// environment variable PC_MACHINE to its path for programs started later.
// Power-on state: mode 3, standard palettes, empty ring, cursor 0,0.
bool machine_create(std::string& why);
// Attaches to the machine named by PC_MACHINE. False when none is set.
bool machine_attach(std::string& why);
// An in-process machine for unit tests: no file, no environment change.
void machine_create_private();
// Removes the machine's file (the host does this when it ends).
void machine_destroy();
const char* machine_path();

// Power-on reset of the block's contents (keeps time, script and host fields).
void machine_reset_hardware(Machine& m);
