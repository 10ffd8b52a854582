// Where the machine's aliases are kept in the page: the page is one machine,
// and its temporary folder goes from each program to the next and back, so
// every program of the page reads and writes the one table.
#include <string>

#include "platform/dos/alias_store.h"

std::string alias_store_path() { return "/tmp/pc-aliases"; }
