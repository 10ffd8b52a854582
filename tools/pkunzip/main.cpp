// PKUNZIP.EXE: a plain program; the interpreter shows what it prints.
#include <vector>

#include "tools/pkunzip/pkunzip.h"

int main(int argc, char** argv) { return pkunzip_run(std::vector<std::string>(argv + 1, argv + argc)); }
