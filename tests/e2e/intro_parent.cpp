// A parent for the intros' end-to-end tests: runs the program named by its
// first argument as a child on the same machine, then reads the key the
// child left in the ring and writes "child N key XX" on text row 24.
// Without a key waiting (headless, script used up) the host ends it with 124.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/machine/pc.h"

static int parent(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::vector<std::string> args(argv + 2, argv + argc);
    int code = dos_exec(argv[1], args, "NUL");
    uint8_t key = read_key();
    char line[40];
    std::snprintf(line, sizeof line, "child %d key %02X", code, key);
    uint8_t* text = text_memory();
    for (int i = 0; line[i] != '\0'; ++i) {
        text[(24 * 80 + i) * 2] = static_cast<uint8_t>(line[i]);
        text[(24 * 80 + i) * 2 + 1] = 0x07;
    }
    return 0;
}

int main(int argc, char** argv) { return pc_main(argc, argv, parent); }
