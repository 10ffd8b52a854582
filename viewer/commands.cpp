// The command runner and the scratch file.
#include "viewer/commands.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/machine/owned.h"

void run_command(const std::string& text)
{
    const std::string comspec = dos_getenv("COMSPEC");
    if (comspec.empty()) return;
    // The interpreter joins what follows "/C" into its command text; passing
    // it as one argument keeps any blanks and quotes in it as typed.
    dos_exec(comspec, {"/C", text});
}

bool create_scratch_file()
{
    Owned_file file(dos_open(scratch_file, "wb"));
    return file && file.close();
}

// Set once the quit has run its delete command.
static bool settled_by_quit = false;

void scratch_file_settled_by_quit() { settled_by_quit = true; }

Scratch_file_owner::~Scratch_file_owner()
{
    if (settled_by_quit) return;
    // The DOS layer's delete: a link or a read-only file of that name is
    // left as it is.
    dos_delete(scratch_file);
}
