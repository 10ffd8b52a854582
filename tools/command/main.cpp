// COMMAND.COM of the pack: "/C <text>" runs one command and returns its code.

#include "platform/console/console.h"
#include "platform/host/host.h"
#include "tools/command/command.h"

static int program(int argc, char** argv)
{
    // The caller's screen stays as it is (graphics included), as DOS's own
    // interpreter left it.
    console_attach();
    return run_command_text(command_text(argc, argv));
}

int main(int argc, char** argv) { return pc_main(argc, argv, program); }
