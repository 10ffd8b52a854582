// Writes the generated art corpus into a folder, for looking at it, for
// peers to be run on the same files, and for benchmarks of whole commands.
//   ansigen DIR [COUNT [SEED]]     COUNT files (default 37), SEED (default 1)
// Files are created new: an existing file of the same name is left alone
// and reported, so pointing it at a folder of real art loses nothing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/machine/owned.h"
#include "tools/art/scene_corpus.h"

static bool parse_number(const char* s, long max, long& out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < 0 || v > max) return false;
    out = v;
    return true;
}

int main(int argc, char** argv)
{
    long count = 37, seed = 1;
    if (argc < 2 || argc > 4 || (argc > 2 && !parse_number(argv[2], 100000, count)) ||
        (argc > 3 && !parse_number(argv[3], 0xFFFFFFFFL, seed))) {
        std::fprintf(stderr, "usage: ansigen DIR [COUNT [SEED]]\n");
        return 2;
    }
    std::string dir = argv[1];
    int failed = 0;
    for (const Scene_file& f : scene_corpus(static_cast<uint32_t>(seed), static_cast<int>(count))) {
        std::string path = dir + "/" + f.name;
        Owned_fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.ok()) {
            std::fprintf(stderr, "ansigen: %s: %s\n", path.c_str(), std::strerror(errno));
            ++failed;
            continue;
        }
        bool ok = write(fd.get(), f.bytes.data(), f.bytes.size()) == static_cast<ssize_t>(f.bytes.size());
        ok = fd.close() && ok;
        if (!ok) {
            std::fprintf(stderr, "ansigen: %s: cannot write\n", path.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
