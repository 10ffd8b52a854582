// The main menu over the menu picture, and the ways in and out of it.
#include "viewer/menu.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/machine/pc.h"
#include "platform/vga/palette.h"
#include "viewer/archive.h"
#include "viewer/art/art.h"
#include "viewer/colours.h"
#include "viewer/commands.h"
#include "viewer/music.h"
#include "viewer/state.h"
#include "viewer/vga/vga.h"
#include "viewer/view.h"

namespace {
// Shows the menu picture and turns single keys into commands. main_menu redraws the picture, waits
// for a key and passes it to menu_command, which changes display modes around the command it runs.
// The sound_device that select_sound_output stores decides there whether the music keys do
// anything. main_menu sets no mode itself, so mode 13h must be on before it is entered.
constexpr uint8_t key_pixels = 0xC5;
constexpr uint8_t key_program = 0xE1;
constexpr int colour_devices = 9, colour_credits = 11;

struct Sound_choice {
    char key;
    const char* line;
    uint16_t device;
};
constexpr Sound_choice sound_choices[] = {
    {'1', "1 - PC Scweeler", minimod_pc_speaker},
    {'2', "2 - Soundblaster or Compatible", minimod_sound_blaster},
    {'3', "3 - Disney's Sound Source", minimod_sound_source},
    {'4', "4 - D/A Converter on LPT1", minimod_lpt_dac},
    {'5', "5 - No Sound", no_sound_device},
};

// menu_command asks this before the command and again after it, so a digit's switch to text and
// the return to graphics stay paired.
bool is_command_digit(uint8_t key) { return key >= '1' && key <= '8'; }
}  // namespace

void select_sound_output()
{
    // A key that matches no row redraws the whole question, so sound_device is only ever set from
    // the table.
    for (;;) {
        clear_screen();
        text_color(colour_heading);
        write_line("Select Sound Output - [ ]");
        write_line("");
        text_color(colour_devices);
        for (const Sound_choice& choice : sound_choices) write_line(choice.line);
        // Column 24 is the blank between the brackets of the heading.
        goto_xy(24, 1);
        const uint8_t key = read_key();
        for (const Sound_choice& choice : sound_choices) {
            if (key == static_cast<uint8_t>(choice.key)) {
                sound_device = choice.device;
                return;
            }
        }
    }
}

void quit_viewer()
{
    minimod_stop();
    clear_screen();
    // A borrowed scratch file is the waiting viewer's, which deletes it at its own quit.
    if (!scratch_file_borrowed()) run_command("Del " + scratch_file);
    scratch_file_settled_by_quit();
    text_mode(3);
    std::memcpy(text_memory(), exit_screen, 4000);
    goto_xy(1, 21);
    text_color(colour_credits);
    write_line("VORTEQ Ansi Viewer Version 1.02");
    write_line("Coding By : Zephyr");
    write_line("Art By : Nova & Kestrel");
    pc_exit(0);
}

void menu_command(uint8_t key)
{
    const bool music_allowed = sound_device != no_sound_device;
    if (is_command_digit(key)) set_text_mode();
    switch (key) {
    case '1':
        if (music_allowed) choose_mod();
        break;
    case '2':
        if (music_allowed) stop_music();
        break;
    case '3':
        if (music_allowed) ask_volume();
        break;
    case '4': ask_view_speed(); break;
    case '5': choose_ansi(); break;
    case '6': ask_file_spec(); break;
    case '7': choose_archive(); break;
    case '8': quit_viewer();
    // Reached only by its own key, because quit_viewer does not return. random_pixels sets its own
    // graphics mode and ends in text mode, hence the mode switch below.
    case key_pixels: random_pixels(); break;
    case key_program: choose_program(); break;
    default: break;
    }
    // A program started from the menu may leave any mode behind; setting the
    // graphics mode after it too keeps the menu in view.
    if (is_command_digit(key) || key == key_pixels || key == key_program) set_mode_13h();
}

void main_menu()
{
    for (;;) {
        // Repeated on every pass, since a command's mode switches replace both the colours and the
        // picture.
        load_palette(menu_palette);
        // The last pixel is left as it is.
        std::memcpy(frame_buffer(), menu_picture, 63999);
        menu_command(read_key());
    }
}
