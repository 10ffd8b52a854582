// Where the machine's aliases are kept natively: beside its block, in the
// machine's private folder (mode 0700), which the host removes at its end.
#include <cstdlib>
#include <string>

#include "platform/dos/alias_store.h"

std::string alias_store_path()
{
    // Every program of the machine has its path, PKUNZIP too, which never
    // attaches to the block itself.
    const char* block = std::getenv("PC_MACHINE");
    if (!block || !*block) return "";
    const std::string path = block;
    const std::size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/aliases";
}
