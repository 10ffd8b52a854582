// Compares a picture a terminal shows with the program's own shot.
//   picture_compare EXPECTED.png CAPTURE.png X Y W H TOLERANCE MAX_PERCENT
// The rectangle X,Y,W,H of CAPTURE must show EXPECTED scaled to W x H by the
// nearest pixel, each colour channel within TOLERANCE (a terminal's colour
// registers are coarser than the DAC), in all but MAX_PERCENT of its pixels.
// Prints how many pixels differ.
//   picture_compare --size FILE.png     prints its width and height
//   picture_compare --bbox FILE.png     prints X Y W H of what is not black
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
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
    return png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr) != 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0) {
        Picture pic;
        if (!load(argv[2], pic)) return 2;
        std::printf("%d %d\n", pic.width, pic.height);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--bbox") == 0) {
        Picture pic;
        if (!load(argv[2], pic)) return 2;
        int x0 = pic.width, y0 = pic.height, x1 = -1, y1 = -1;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const unsigned char* p = pic.at(x, y);
                if (p[0] | p[1] | p[2]) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
        if (x1 < 0) return 1;
        std::printf("%d %d %d %d\n", x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        return 0;
    }
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: picture_compare EXPECTED.png CAPTURE.png X Y W H TOLERANCE MAX_PERCENT\n");
        return 2;
    }
    Picture want, got;
    if (!load(argv[1], want) || !load(argv[2], got)) {
        std::fprintf(stderr, "picture_compare: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
    int tolerance = std::atoi(argv[7]);
    double max_percent = std::atof(argv[8]);
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > got.width || y0 + h > got.height) {
        std::fprintf(stderr, "picture_compare: the rectangle %d,%d %dx%d is not inside the %dx%d capture\n",
                     x0, y0, w, h, got.width, got.height);
        return 1;
    }
    long differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* g = got.at(x0 + x, y0 + y);
            // A capture pixel on the border of two source pixels may show either.
            bool near = false;
            for (int dy = 0; dy <= 1 && !near; ++dy)
                for (int dx = 0; dx <= 1 && !near; ++dx) {
                    int sx = std::min(want.width - 1, static_cast<int>((static_cast<long>(x) * 2 + dx) *
                                                                       want.width / (2L * w)));
                    int sy = std::min(want.height - 1, static_cast<int>((static_cast<long>(y) * 2 + dy) *
                                                                        want.height / (2L * h)));
                    const unsigned char* e = want.at(sx, sy);
                    near = std::abs(g[0] - e[0]) <= tolerance && std::abs(g[1] - e[1]) <= tolerance &&
                           std::abs(g[2] - e[2]) <= tolerance;
                }
            if (!near) ++differ;
        }
    double percent = 100.0 * static_cast<double>(differ) / (static_cast<double>(w) * h);
    std::printf("%ld of %d pixels differ (%.2f%%)\n", differ, w * h, percent);
    return percent <= max_percent ? 0 : 1;
}
