// The viewer's start-up sequence.
#include "viewer/viewer.h"

#include <unistd.h>

#include <cstdio>
#include <string>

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
#include "viewer/view.h"

// Two viewers in one folder would fill and show each other's scratch file:
// the second one says so, on its screen and in the host's log, and ends.
[[noreturn]] static void another_viewer_notice()
{
    std::string folder(4096, '\0');
    folder = getcwd(folder.data(), folder.size()) ? folder.c_str() : ".";
    clear_screen();
    write_line("Another viewer is running in this folder:");
    write_line(folder);
    write_line("It holds the scratch file " + scratch_file + ", which two viewers cannot share.");
    write_line("Quit that viewer first, or start this one in another folder.");
    std::fprintf(stderr, "viewer: another viewer is running in %s\n", folder.c_str());
    pause_prompt();
    pc_exit(1);
}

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
    if (claim_scratch_file() == Scratch_claim::in_use) another_viewer_notice();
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
