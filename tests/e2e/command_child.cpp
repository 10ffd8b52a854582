// A stand-in DOS program for the command interpreter's end-to-end tests:
//   print WORD...      writes the words, one a line, on standard output
//   error N            ends with the run-time error report N
//   exit N             ends with exit code N
//   graphics TEXT      sets mode 13h, then runs TEXT through COMSPEC
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/machine/pc.h"

static int program(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "print") {
        for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
        std::fflush(stdout);
        return 0;
    }
    if (what == "error" && argc > 2) runtime_error(std::atoi(argv[2]), 0x1234, 0x0042);
    if (what == "exit" && argc > 2) return std::atoi(argv[2]);
    if (what == "graphics" && argc > 2) {
        set_video_mode(0x13);
        return dos_exec(dos_getenv("COMSPEC"), {"/C", argv[2]});
    }
    return 99;
}

int main(int argc, char** argv) { return pc_main(argc, argv, program); }
