// Compares what a window shows with the picture the program drew.
//   window_compare EXPECTED.png ACTUAL.png MAX_PERCENT
// Same sizes: pixel for pixel. ACTUAL twice as wide: 40-column text shown
// doubled, each pixel twice. Otherwise ACTUAL is a capture of the window:
// the picture must fill the centred 4:3 rectangle (nearest-pixel scaling,
// so a window pixel that spans two source pixels may show either) with
// black bars around it.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    unsigned pixel(int x, int y) const
    {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return unsigned{p[0]} << 16 | unsigned{p[1]} << 8 | p[2];
    }
};

static bool load(const char* path, Picture& pic)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) return false;
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_compare EXPECTED.png ACTUAL.png MAX_PERCENT\n");
        return 2;
    }
    Picture want, got;
    if (!load(argv[1], want) || !load(argv[2], got)) {
        std::fprintf(stderr, "window_compare: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    double max_percent = std::atof(argv[3]);
    long bad = 0, total = static_cast<long>(got.width) * got.height;
    if (want.width == got.width && want.height == got.height) {
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) bad += want.pixel(x, y) != got.pixel(x, y);
    } else if (got.width == want.width * 2 && got.height == want.height) {
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) bad += want.pixel(x / 2, y) != got.pixel(x, y);
    } else {
        int rx = 0, ry = 0, rw = got.width, rh = got.height;
        if (static_cast<long>(got.width) * 3 > static_cast<long>(got.height) * 4) {
            rw = got.height * 4 / 3;
            rx = (got.width - rw) / 2;
        } else {
            rh = got.width * 3 / 4;
            ry = (got.height - rh) / 2;
        }
        std::printf("picture at %d,%d size %dx%d in %dx%d\n", rx, ry, rw, rh, got.width, got.height);
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                unsigned p = got.pixel(x, y);
                if (x < rx || x >= rx + rw || y < ry || y >= ry + rh) {
                    bad += p != 0;
                    continue;
                }
                // The source pixels this window pixel spans: nearest-pixel scaling
                // takes one of them, whichever way it rounds.
                int sx0 = static_cast<int>(static_cast<long>(x - rx) * want.width / rw);
                int sx1 = static_cast<int>((static_cast<long>(x - rx + 1) * want.width - 1) / rw);
                int sy0 = static_cast<int>(static_cast<long>(y - ry) * want.height / rh);
                int sy1 = static_cast<int>((static_cast<long>(y - ry + 1) * want.height - 1) / rh);
                bool match = false;
                for (int uy : {sy0, sy1})
                    for (int ux : {sx0, sx1})
                        if (!match && ux < want.width && uy < want.height) match = want.pixel(ux, uy) == p;
                bad += !match;
            }
        }
    }
    double percent = 100.0 * static_cast<double>(bad) / static_cast<double>(total);
    std::printf("%ld of %ld pixels differ (%.3f%%, at most %.3f%% allowed)\n", bad, total, percent,
                max_percent);
    return percent <= max_percent ? 0 : 1;
}
