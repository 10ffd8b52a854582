// PKUNZIP.EXE: a plain program; the interpreter shows what it prints.
#include <cstdio>
#include <vector>

#include "platform/host/help.h"
#include "tools/pkunzip/pkunzip.h"

int main(int argc, char** argv)
{
    // Only the whole command line asks, as for every program of the pack.
    if (help_requested(argc, argv)) {
        const std::string text = help_text(argv[0]);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    return pkunzip_run(std::vector<std::string>(argv + 1, argv + argc));
}
