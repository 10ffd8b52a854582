// The one module's main: the program that argv[0] names (its 8.3 name,
// any folder and case), as the pack's files are named in the DOS folder.
// It ends through exit(), so the page hears the code even when main was
// resumed after a wait (a resumed main's return goes nowhere).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

int viewer_entry(int argc, char** argv);
int logointro_entry(int argc, char** argv);
int starintro_entry(int argc, char** argv);
int flyover_entry(int argc, char** argv);
int command_entry(int argc, char** argv);
int pkunzip_entry(int argc, char** argv);

struct Program {
    const char* name;
    int (*entry)(int, char**);
};

static const Program programs[] = {
    {"VIEWER.EXE", viewer_entry},   {"LOGOINTR.EXE", logointro_entry}, {"STARINTR.EXE", starintro_entry},
    {"FLYOVER.EXE", flyover_entry}, {"COMMAND.COM", command_entry},    {"PKUNZIP.EXE", pkunzip_entry},
};

int main(int argc, char** argv)
{
    const char* path = argc > 0 ? argv[0] : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (const Program& p : programs)
        if (strcasecmp(name, p.name) == 0) {
            int code = p.entry(argc, argv);
            std::fflush(nullptr);
            std::exit(code);
        }
    std::fprintf(stderr, "pc: no program of the pack is called %s\n", name);
    std::exit(1);
}
