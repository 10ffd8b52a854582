// The animation's chunks around the PNG writer's IDAT data: each frame is
// written as a small PNG in memory by png_write_indexed, and its compressed
// data moved into an fdAT (or the first IDAT) after the frame's fcTL.
#include "tools/ansi2png/apng.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/screen/png_writer.h"

namespace {

// What fits a frame's delay: a 16-bit numerator.
constexpr int64_t longest_delay = 65535;
constexpr uint8_t dispose_none = 0;
constexpr uint8_t blend_source = 0;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

struct Apng {
    std::string path, part;
    FILE* f = nullptr;
    int width = 0, height = 0;
    std::vector<uint32_t> palette;
    bool still = false;  // an IDAT outside the animation was written
    long actl_at = 0;    // where acTL's data is, for the count at the end
    uint32_t plays = 0;
    uint32_t sequence = 0;
    int frames = 0;
    std::vector<uint8_t> shown;  // the canvas as the last picture left it
    bool have_pending = false;   // a frame waits for its length to be known
    Rect pending_rect;
    std::vector<uint8_t> pending_data;
    int64_t pending_ticks = 0;
};

static void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

static void put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

static uint32_t get32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

static bool write_chunk(FILE* f, const char* type, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> head;
    put32(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<uint8_t> tail;
    put32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fwrite(tail.data(), 1, 4, f) == 4;
}

// A region of `pixels` (rows `stride` wide) as a PNG in memory; its IHDR and
// PLTE chunks' data into `ihdr`/`plte` when asked, its IDAT data into `idat`.
static bool compress(const Apng& a, const uint8_t* pixels, int stride, const Rect& r,
                     std::vector<uint8_t>& idat, std::vector<uint8_t>* ihdr, std::vector<uint8_t>* plte)
{
    char* mem = nullptr;
    size_t mem_size = 0;
    FILE* f = open_memstream(&mem, &mem_size);
    if (!f) return false;
    const Png_written w = png_write_indexed(
        f, r.width, r.height, a.palette.data(), static_cast<int>(a.palette.size()),
        [&](int y) { return pixels + static_cast<size_t>(r.y + y) * stride + r.x; }, Png_packing{6, false});
    std::fclose(f);
    bool ok = w == Png_written::ok && mem_size >= 8;
    idat.clear();
    for (size_t at = 8; ok && at + 12 <= mem_size;) {
        const uint8_t* chunk = reinterpret_cast<const uint8_t*>(mem) + at;
        const uint32_t size = get32(chunk);
        if (size > mem_size - at - 12) {
            ok = false;
            break;
        }
        const uint8_t* data = chunk + 8;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) idat.insert(idat.end(), data, data + size);
        if (ihdr && std::memcmp(chunk + 4, "IHDR", 4) == 0) ihdr->assign(data, data + size);
        if (plte && std::memcmp(chunk + 4, "PLTE", 4) == 0) plte->assign(data, data + size);
        at += 12 + size;
    }
    std::free(mem);
    return ok && !idat.empty();
}

static bool write_frame(Apng* a, const Rect& r, const std::vector<uint8_t>& data, int64_t ticks)
{
    std::vector<uint8_t> fctl;
    put32(fctl, a->sequence++);
    put32(fctl, static_cast<uint32_t>(r.width));
    put32(fctl, static_cast<uint32_t>(r.height));
    put32(fctl, static_cast<uint32_t>(r.x));
    put32(fctl, static_cast<uint32_t>(r.y));
    put16(fctl, static_cast<uint32_t>(ticks));
    put16(fctl, apng_ticks_per_second);
    fctl.push_back(dispose_none);
    fctl.push_back(blend_source);
    if (!write_chunk(a->f, "fcTL", fctl.data(), fctl.size())) return false;
    ++a->frames;
    // The first frame is the default picture unless a still one was given.
    if (a->frames == 1 && !a->still) return write_chunk(a->f, "IDAT", data.data(), data.size());
    std::vector<uint8_t> fdat;
    put32(fdat, a->sequence++);
    fdat.insert(fdat.end(), data.begin(), data.end());
    return write_chunk(a->f, "fdAT", fdat.data(), fdat.size());
}

// The frame waiting, in frames of at most the longest delay: the rest of a
// long one as one unchanged pixel.
static bool flush_pending(Apng* a, std::string& why)
{
    if (!a->have_pending) return true;
    a->have_pending = false;
    int64_t left = a->pending_ticks;
    bool ok = write_frame(a, a->pending_rect, a->pending_data, std::min(left, longest_delay));
    left -= std::min(left, longest_delay);
    if (ok && left > 0) {
        const Rect dot{0, 0, 1, 1};
        std::vector<uint8_t> data;
        ok = compress(*a, a->shown.data(), a->width, dot, data, nullptr, nullptr);
        while (ok && left > 0) {
            ok = write_frame(a, dot, data, std::min(left, longest_delay));
            left -= std::min(left, longest_delay);
        }
    }
    if (!ok) why = std::string("cannot write ") + a->path + ": " + std::strerror(errno ? errno : EIO);
    return ok;
}

void apng_abandon(Apng* a)
{
    if (!a) return;
    if (a->f) std::fclose(a->f);
    std::remove(a->part.c_str());
    delete a;
}

Apng* apng_open(const std::string& path, int width, int height, const std::vector<uint32_t>& palette,
                int plays, const uint8_t* still, std::string& why)
{
    if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) {
        why = "no picture to animate";
        return nullptr;
    }
    Apng* a = new Apng;
    a->path = path;
    a->part = path + ".part";
    a->width = width;
    a->height = height;
    a->palette = palette;
    a->plays = static_cast<uint32_t>(plays);
    a->still = still != nullptr;
    a->f = std::fopen(a->part.c_str(), "wb");
    if (!a->f) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        delete a;
        return nullptr;
    }
    // The canvas's header and palette, as the writer makes them for the whole picture.
    std::vector<uint8_t> ihdr, plte, idat;
    const std::vector<uint8_t> blank(static_cast<size_t>(width) * height, 0);
    bool ok =
        compress(*a, still ? still : blank.data(), width, Rect{0, 0, width, height}, idat, &ihdr, &plte);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ok = ok && std::fwrite(signature, 1, 8, a->f) == 8 && write_chunk(a->f, "IHDR", ihdr.data(), ihdr.size());
    std::vector<uint8_t> actl;
    put32(actl, 0);
    put32(actl, a->plays);
    a->actl_at = ok ? std::ftell(a->f) + 8 : 0;
    ok = ok && write_chunk(a->f, "acTL", actl.data(), actl.size()) &&
         write_chunk(a->f, "PLTE", plte.data(), plte.size());
    if (ok && still) ok = write_chunk(a->f, "IDAT", idat.data(), idat.size());
    if (!ok) {
        why = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
        apng_abandon(a);
        return nullptr;
    }
    return a;
}

bool apng_add(Apng* a, const uint8_t* pixels, int64_t ticks, std::string& why)
{
    if (ticks <= 0) return true;
    Rect r{0, 0, a->width, a->height};
    if (a->frames > 0 || a->have_pending) {
        // The lines that changed, whole: some decoders (FFmpeg's) misplace a
        // frame of 4-bit lines that starts past the left edge.
        int top = a->height, bottom = -1;
        for (int y = 0; y < a->height; ++y) {
            if (std::memcmp(pixels + static_cast<size_t>(y) * a->width,
                            &a->shown[static_cast<size_t>(y) * a->width], a->width) == 0)
                continue;
            top = std::min(top, y);
            bottom = y;
        }
        if (bottom < 0) {
            a->pending_ticks += ticks;
            return true;
        }
        r = Rect{0, top, a->width, bottom - top + 1};
    }
    if (!flush_pending(a, why)) return false;
    if (!compress(*a, pixels, a->width, r, a->pending_data, nullptr, nullptr)) {
        why = "cannot compress a frame of " + a->path;
        return false;
    }
    a->shown.assign(pixels, pixels + static_cast<size_t>(a->width) * a->height);
    a->pending_rect = r;
    a->pending_ticks = ticks;
    a->have_pending = true;
    return true;
}

int apng_frame_count(const Apng* a) { return a->frames + (a->have_pending ? 1 : 0); }

bool apng_finish(Apng* a, std::string& why)
{
    bool ok = flush_pending(a, why);
    if (ok && a->frames == 0) {
        why = "no frames in " + a->path;
        ok = false;
    }
    // The frame count, known only now, into acTL (and its CRC).
    std::vector<uint8_t> actl;
    put32(actl, static_cast<uint32_t>(a->frames));
    put32(actl, a->plays);
    if (ok) {
        uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("acTL"), 4), actl.data(), 8);
        std::vector<uint8_t> crc_bytes;
        put32(crc_bytes, static_cast<uint32_t>(crc));
        ok = write_chunk(a->f, "IEND", nullptr, 0) && std::fseek(a->f, a->actl_at, SEEK_SET) == 0 &&
             std::fwrite(actl.data(), 1, 8, a->f) == 8 && std::fwrite(crc_bytes.data(), 1, 4, a->f) == 4;
        if (!ok) why = "cannot write " + a->path + ": " + std::strerror(errno ? errno : EIO);
    }
    if (std::fclose(a->f) != 0 && ok) {
        why = "cannot write " + a->path + ": " + std::strerror(errno);
        ok = false;
    }
    a->f = nullptr;
    if (ok && std::rename(a->part.c_str(), a->path.c_str()) != 0) {
        why = "cannot name " + a->path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) std::remove(a->part.c_str());
    delete a;
    return ok;
}
