// This process's machine block.
#include "platform/machine/block.h"

// The machine this process works on.
static Machine* the_machine = nullptr;

Machine* machine() { return the_machine; }
void machine_use(Machine* m) { the_machine = m; }
