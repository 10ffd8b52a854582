// Saves what an X window shows as a PNG, straight from the X server, so the
// window test sees the pixels a person would.
//   window_capture WINDOW_ID OUT.png
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Position of the lowest set bit of a channel mask, and its width.
static void mask_shape(unsigned long mask, int& shift, int& bits)
{
    shift = 0;
    bits = 0;
    // A zero mask has no set bit, so the loop below would never end; shift and bits both stay 0.
    if (mask == 0) return;
    // A mask of 0x07E0 loses five zero bits, then six ones: shift 5, bits 6.
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

// Brings a channel of any width to 0..255: wider ones drop their low bits, narrower ones are
// stretched so that full stays full. With 5 bits, 31 gives 255 and 16 gives 131; with 10 bits,
// 1023 >> 2 gives 255.
static unsigned char channel(unsigned long pixel, int shift, int bits)
{
    // An empty mask reads as black; going on would divide by zero below.
    if (bits == 0) return 0;
    unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    return static_cast<unsigned char>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_capture WINDOW_ID OUT.png\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "window_capture: cannot open the display\n");
        return 1;
    }
    // Base 0 takes the id in decimal or as 0x hex.
    Window w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    XWindowAttributes attr{};
    if (!XGetWindowAttributes(d, w, &attr) || attr.width <= 0 || attr.height <= 0) {
        std::fprintf(stderr, "window_capture: no such window %s\n", argv[1]);
        return 1;
    }
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(attr.width), static_cast<unsigned>(attr.height),
                            AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "window_capture: the window cannot be read\n");
        return 1;
    }
    int rs, rb, gs, gb, bs, bb;
    mask_shape(img->red_mask, rs, rb);
    mask_shape(img->green_mask, gs, gb);
    mask_shape(img->blue_mask, bs, bb);
    // Rows follow each other without padding, which the row stride of 0 in the PNG call relies on.
    std::vector<unsigned char> rgb(static_cast<size_t>(attr.width) * attr.height * 3);
    for (int y = 0; y < attr.height; ++y)
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            unsigned char* out = &rgb[(static_cast<size_t>(y) * attr.width + x) * 3];
            out[0] = channel(p, rs, rb);
            out[1] = channel(p, gs, gb);
            out[2] = channel(p, bs, bb);
        }
    // Frees the pixels too; from here on only rgb and attr are used.
    XDestroyImage(img);
    XCloseDisplay(d);

    png_image image;
    // libpng wants the structure zeroed, with the version set, before the write.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(attr.width);
    image.height = static_cast<png_uint_32>(attr.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, argv[2], 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "window_capture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
