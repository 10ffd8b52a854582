// libFuzzer target: any bytes as a pack's file (the first byte picks its
// extension) or, first byte's top bit set, as a pack ZIP: catalogued, each
// piece drawn and its thumbnail written. The thumbnail must be within its
// box, the sizes drawn must be what the drawing holds, and nothing read may
// be lost from the catalogue but with a note.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/gallery/catalog.h"
#include "tools/gallery/draw.h"

static std::string scratch;

static void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_gallery: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    catalog_draw_start();
    const char* tmp = std::getenv("TMPDIR");
    scratch = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_gallery_" + std::to_string(getpid());
    std::atexit([] {
        unlink((scratch + ".png").c_str());
        unlink((scratch + ".zip").c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const names[] = {"ART.ANS", "INFO.NFO", "FILE_ID.DIZ", "PIC.XB",
                                        "RAW.BIN", "ART.ADF",  "ART.IDF",     "ART.PCB",
                                        "ART.TND", "SONG.MOD", "NONAME",      "TEXT.ASC"};
    Catalog c;
    if (data[0] & 0x80) {
        FILE* f = std::fopen((scratch + ".zip").c_str(), "wb");
        if (!f) return 0;
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        std::string why;
        if (!catalog_open(scratch + ".zip", c, why) && why.empty()) fail("a refused archive with no reason");
    } else {
        catalog_add(c, names[data[0] % (sizeof names / sizeof *names)],
                    std::vector<uint8_t>(data + 1, data + size));
        if (c.pieces.size() + c.modules.size() + c.others.size() != 1)
            fail("a file neither listed nor noted");
        catalog_sort(c);
    }
    for (Piece& p : c.pieces) {
        Drawing d;
        std::string why;
        if (!catalog_draw(p, d, why)) fail("a piece in memory could not be drawn");
        // Played art is whole rows of 40 or 80 cells; a read picture its reader's size (an empty one 0).
        if (d.picture ? p.width != d.picture->width || p.height != d.picture->height
                      : (p.width != 40 && p.width != 80) || p.height < 1)
            fail("a piece's size in cells is not its drawing's");
        Picture_size thumb;
        if (!write_thumbnail(d, 180, scratch + ".png", thumb, why)) fail("a thumbnail not written");
        if (thumb.width < 1 || thumb.width > 180 || thumb.height < 1 || thumb.height > 101)
            fail("a thumbnail outside its box");
        const Picture_size full = drawing_size(d);
        if (full.width < thumb.width) fail("a thumbnail wider than its picture");
    }
    return 0;
}
