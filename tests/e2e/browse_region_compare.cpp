// Compares a rectangle of a window's capture with one of the picture it
// should show, pixel for pixel (the window shows the renderer's colours as
// they are), and prints how many differ.
//   browse_region_compare EXPECTED.png EX EY CAPTURE.png CX CY W H
// Exit 0 when every pixel matches, 1 when some differ or a rectangle lies
// outside its picture, 2 on a wrong command line or an unreadable file.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

struct Image {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
};

static bool load(const char* path, Image& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: browse_region_compare EXPECTED.png EX EY CAPTURE.png CX CY W H\n");
        return 2;
    }
    Image want, got;
    if (!load(argv[1], want) || !load(argv[4], got)) {
        std::fprintf(stderr, "browse_region_compare: cannot read %s or %s\n", argv[1], argv[4]);
        return 2;
    }
    const int ex = std::atoi(argv[2]), ey = std::atoi(argv[3]), cx = std::atoi(argv[5]),
              cy = std::atoi(argv[6]);
    const int w = std::atoi(argv[7]), h = std::atoi(argv[8]);
    if (w <= 0 || h <= 0 || ex < 0 || ey < 0 || cx < 0 || cy < 0 || ex + w > want.width ||
        ey + h > want.height || cx + w > got.width || cy + h > got.height) {
        std::printf("the rectangle %dx%d lies outside a picture (expected %dx%d, capture %dx%d)\n", w, h,
                    want.width, want.height, got.width, got.height);
        return 1;
    }
    long differ = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const png_byte* a = &want.rgb[(static_cast<size_t>(ey + y) * want.width + ex + x) * 3];
            const png_byte* b = &got.rgb[(static_cast<size_t>(cy + y) * got.width + cx + x) * 3];
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
                if (differ++ == 0) {
                    first_x = x;
                    first_y = y;
                }
            }
        }
    std::printf("%ld of %ld pixels differ", differ, static_cast<long>(w) * h);
    if (differ) std::printf(" (the first at %d,%d of the rectangle)", first_x, first_y);
    std::printf("\n");
    return differ ? 1 : 0;
}
