// The viewer's start-up sequence.
#include "viewer/viewer.h"

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/pc.h"
#include "platform/vga/palette.h"
#include "viewer/ansi/ansi.h"
#include "viewer/art/art.h"
#include "viewer/commands.h"
#include "viewer/menu.h"
#include "viewer/music.h"
#include "viewer/state.h"
#include "viewer/vga/font3x5.h"
#include "viewer/vga/vga.h"

int viewer_main(int, char**)
{
    console_init();
    ansi_init();
    vga_init();
    break_check = false;
    randomize();
    view_speed = 2;
    // Without a scratch file only the archive view misses it; a pack on a
    // read-only medium still shows its art.
    Scratch_file_owner scratch_owner;
    create_scratch_file();
    clear_screen();
    minimod_init();
    select_sound_output();
    file_spec = "*.ANS";
    set_mode_13h();
    fade_in_picture(title_picture, title_palette, 62400);
    draw_text(1, 195, 15, true, "Press Any Key To Continue ...");
    read_key();
    fade_to_grey();
    fade_to_black();
    clear_screen();
    main_menu();
    return 0;
}
