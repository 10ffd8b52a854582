// This process's machine block.
#include "platform/machine/block.h"

// The machine this process works on.
Machine* current_machine = nullptr;

void machine_use(Machine* m) { current_machine = m; }
