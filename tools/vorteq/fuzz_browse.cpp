// libFuzzer target: any bytes as a piece of a pack (its name's extension
// from the first byte) or as a pack ZIP, listed, drawn with every look, its
// first, middle and last lines and its thumbnail made, and played part way
// as drawn. The cells must fill the picture, and the picture's size must be
// what the drawing says.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/vorteq/browse_pack.h"

static std::string zip_path;

[[noreturn]] static void fail(const char* what, const Picture& p)
{
    std::fprintf(stderr, "fuzz_browse: %s (%dx%d, %zu cells)\n", what, p.width, p.height, p.cells.size());
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    zip_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_browse_" + std::to_string(getpid()) + ".zip";
    std::atexit([] { unlink(zip_path.c_str()); });
    return 0;
}

static void draw(const Piece& piece)
{
    Picture p;
    std::string why;
    if (!browse_cells(piece, std::string::npos, p, why)) return;
    if (p.width < 0 || p.height < 0 || p.cells.size() != static_cast<std::size_t>(p.width) * p.height)
        fail("the cells do not fill the picture", p);
    for (int look = 0; look < 8; ++look) {
        const Browse_look l{(look & 1) != 0, (look & 2) != 0, (look & 4) != 0};
        const int w = browse_picture_width(p, l), h = browse_picture_height(p, l);
        if (w <= 0 || h <= 0) fail("a picture of no pixels", p);
        std::vector<uint32_t> line(static_cast<std::size_t>(w));
        for (int y : {0, h / 2, h - 1, h}) browse_draw_lines(p, l, y, 1, line.data());
        int th = 0;
        std::vector<uint32_t> thumb;
        browse_thumbnail(p, l, 180, th, thumb);
        if (th <= 0 || thumb.size() != static_cast<std::size_t>(th) * 180)
            fail("a thumbnail of the wrong size", p);
    }
    Picture screen;
    if (browse_screen_cells(piece, piece.bytes.size() / 2, screen, why) &&
        screen.cells.size() != static_cast<std::size_t>(screen.width) * screen.height)
        fail("the played screen's cells do not fill it", screen);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const names[] = {"A.ANS", "B.XB",  "C.BIN", "D.ADF",   "E.IDF",
                                        "F.PCB", "G.TND", "H.NFO", "PACK.ZIP"};
    const std::string name = names[data[0] % (sizeof names / sizeof names[0])];
    std::vector<uint8_t> bytes(data + 1, data + size);
    Catalog pack;
    if (name == "PACK.ZIP") {
        FILE* f = std::fopen(zip_path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        std::string why;
        if (!browse_open_pack(zip_path, pack, why)) return 0;
    } else {
        catalog_add(pack, name, std::move(bytes));
    }
    for (const Piece& piece : pack.pieces) {
        const Browse_entry e = browse_entry(piece);
        if (e.name != piece.name || e.info != (piece.kind == Piece_kind::info)) {
            std::fprintf(stderr, "fuzz_browse: the entry of %s is not its piece's\n", piece.name.c_str());
            std::abort();
        }
        draw(piece);
    }
    return 0;
}
