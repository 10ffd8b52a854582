// Shows the viewer's built-in screens as the program puts them up (the
// title after its fade-in with the prompt drawn under it, the menu with its
// palette, the exit screen in text mode) and saves each as a PNG, the
// pictures three times enlarged, so the art can be judged without running
// the viewer.
//   artshow OUTPUT_DIR
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"
#include "platform/vga/palette.h"
#include "viewer/art/art.h"
#include "viewer/vga/font3x5.h"
#include "viewer/vga/vga.h"

static bool save(const std::string& path, int scale)
{
    Frame frame;
    render_screen(*machine(), frame, true, false);
    Frame big;
    big.width = frame.width * scale;
    big.height = frame.height * scale;
    big.pixels.resize(static_cast<size_t>(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            big.pixels[static_cast<size_t>(y) * big.width + x] =
                frame.pixels[(y / scale) * frame.width + x / scale];
    if (!write_png(path, big)) {
        std::fprintf(stderr, "artshow: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: artshow OUTPUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    machine_create_private();
    machine()->clock.mode = Clock_mode::virtual_time;
    console_init();
    set_mode_13h();
    fade_in_picture(title_picture, title_palette, 62400);
    draw_text(0, 195, 15, true, "Press Any Key To Continue ...");
    if (!save(dir + "/title_shown.png", 3)) return 1;
    set_mode_13h();
    load_palette(menu_palette);
    for (int i = 0; i < 64000; ++i) vga_store(static_cast<uint16_t>(i), menu_picture[i]);
    if (!save(dir + "/menu_shown.png", 3)) return 1;
    set_text_mode();
    std::memcpy(text_memory(), exit_screen, 4000);
    return save(dir + "/exit_shown.png", 1) ? 0 : 1;
}
