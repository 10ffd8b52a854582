// The PNG writer over libpng: the set-up and error frame written once, its
// working memory kept between pictures, indexed and RGB lines alike.
#include "platform/screen/png_writer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <png.h>
#include <vector>
#include <zlib.h>

// libpng's and zlib's working memory (about 300 KB a picture) is kept from
// one picture to the next: fresh pages for every shot cost a quarter of it.
// A block is a header holding its size, then the bytes handed out.
struct Png_block_header {
    size_t size;
    size_t pad;  // keeps the bytes 16-aligned
};
constexpr int png_kept_blocks = 16;
// Freed blocks waiting for reuse (null: an empty slot).
static Png_block_header* png_kept[png_kept_blocks] = {};
// Pictures may be written on several threads at once (batch tools).
static std::mutex png_kept_lock;

static png_voidp png_block_alloc(png_structp, png_alloc_size_t size)
{
    std::lock_guard<std::mutex> hold(png_kept_lock);
    for (Png_block_header*& b : png_kept) {
        if (b && b->size >= size && b->size <= size * 2 + 256) {
            Png_block_header* found = b;
            b = nullptr;
            return found + 1;
        }
    }
    auto* b = static_cast<Png_block_header*>(std::malloc(sizeof(Png_block_header) + size));
    if (!b) return nullptr;
    b->size = size;
    return b + 1;
}

static void png_block_free(png_structp, png_voidp p)
{
    if (!p) return;
    Png_block_header* b = static_cast<Png_block_header*>(p) - 1;
    std::lock_guard<std::mutex> hold(png_kept_lock);
    for (Png_block_header*& slot : png_kept) {
        if (!slot) {
            slot = b;
            return;
        }
    }
    std::free(b);
}

// A line of indices below 16 as two a byte, the left one high (libpng's own
// packing costs more): eight at a time in a 64-bit word where the byte order
// allows, one pair at a time otherwise.
static void pack_nibbles(const uint8_t* line, int width, uint8_t* packed)
{
    int x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 8 <= width; x += 8) {
            uint64_t v;
            std::memcpy(&v, line + x, 8);
            // Each 16-bit lane: left index to bits 4-7, right index to bits 0-3.
            v = ((v << 4) & 0x00F000F000F000F0ull) | ((v >> 8) & 0x000F000F000F000Full);
            v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
            v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
            const uint32_t four = static_cast<uint32_t>(v);
            std::memcpy(packed + x / 2, &four, 4);
        }
    }
    for (; x + 1 < width; x += 2) packed[x / 2] = static_cast<uint8_t>((line[x] << 4) | (line[x + 1] & 15));
    if (width & 1) packed[width / 2] = static_cast<uint8_t>(line[width - 1] << 4);
}

// A writer and its info, or no_memory.
static Png_written create_writer(png_structp& png, png_infop& info)
{
    png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                    png_block_alloc, png_block_free);
    info = png ? png_create_info_struct(png) : nullptr;
    if (png && info) return Png_written::ok;
    png_destroy_write_struct(&png, &info);
    return Png_written::no_memory;
}

// libpng reports errors through longjmp; this function keeps every C++ object
// outside the setjmp frame so nothing with a destructor is skipped.
// `packed` is room for a line of 4-bit indices, two a byte.
static Png_written write_indexed(FILE* f, int width, int height, const uint32_t* palette, int colours,
                                 const Png_rows& rows, Png_packing packing, uint8_t* packed)
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (create_writer(png, info) != Png_written::ok) return Png_written::no_memory;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Png_written::failed;
    }
    png_color plte[256];
    for (int i = 0; i < colours; ++i) {
        plte[i].red = static_cast<png_byte>(palette[i] >> 16);
        plte[i].green = static_cast<png_byte>(palette[i] >> 8);
        plte[i].blue = static_cast<png_byte>(palette[i]);
    }
    const bool small = colours <= 16;
    png_init_io(png, f);
    png_set_compression_level(png, packing.zlib_level);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, packing.filter_up ? PNG_FILTER_UP : PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, small ? 4 : 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, colours);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = rows(y);
        if (small) {
            pack_nibbles(line, width, packed);
            line = packed;
        }
        png_write_row(png, const_cast<png_bytep>(line));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Png_written::ok;
}

Png_written png_write_indexed(FILE* f, int width, int height, const uint32_t* palette, int colours,
                              const Png_rows& rows, Png_packing packing)
{
    std::vector<uint8_t> packed(colours <= 16 ? static_cast<size_t>(width) / 2 + 1 : 0);
    return write_indexed(f, width, height, palette, colours, rows, packing, packed.data());
}

// libpng reports errors through longjmp; see write_indexed.
Png_written png_write_rgb(FILE* f, int width, int height, const uint8_t* rgb, int zlib_level)
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    if (create_writer(png, info) != Png_written::ok) return Png_written::no_memory;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Png_written::failed;
    }
    png_init_io(png, f);
    png_set_compression_level(png, zlib_level);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Png_written::ok;
}
