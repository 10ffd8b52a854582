// The command runner and the scratch file.
#include "viewer/commands.h"

#include <cstdio>

#include "platform/dos/dos.h"

void run_command(const std::string& text)
{
    const std::string comspec = dos_getenv("COMSPEC");
    if (comspec.empty())
        return;
    // The interpreter joins what follows "/C" into its command text; passing
    // it as one argument keeps any blanks and quotes in it as typed.
    dos_exec(comspec, {"/C", text});
}

bool create_scratch_file()
{
    FILE* file = dos_open(scratch_file, "wb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}
