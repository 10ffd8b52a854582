// The music commands of the menu: pick and start a module, stop it, set its volume.
#include "viewer/music.h"

#include <optional>

#include "platform/console/console.h"
#include "viewer/colours.h"
#include "viewer/picker.h"
#include "viewer/state.h"
#include "viewer/view.h"

namespace {
constexpr uint16_t music_rate = 8000;
constexpr uint16_t full_volume = 255;
}  // namespace

void choose_mod()
{
    minimod_stop();
    const std::string name = choose_file("Choose A Mod :", "*.Mod");
    minimod_set_volume(full_volume, full_volume, full_volume, full_volume);
    // The picker's markers go to the player as they are: no file has those
    // names, so they come back as "Not a mod".
    uint16_t status = minimod_started;
    minimod_play(status, sound_device, music_rate, 0, minimod_repeat, name);
    const char* message = nullptr;
    switch (status) {
    case minimod_not_a_module: message = "Not a mod"; break;
    case minimod_already_playing: message = "Already playing"; break;
    case minimod_out_of_memory: message = "Out of memory"; break;
    default: break;
    }
    // The pause indicator holds the message on the screen until a key, as
    // after the other commands' messages; after Esc in the picker the user
    // asked for nothing, so the menu comes back at once.
    if (message) {
        write_line(message);
        if (name != cancel_marker) pause_prompt();
    }
}

void stop_music() { minimod_stop(); }

void ask_volume()
{
    text_color(colour_heading);
    write_text("What Volume Would You Like The Mod To Play At [0(Silence)-255(Max)] : [   ]");
    goto_xy(72, 1);
    text_color(colour_input);
    // A whole number counts by its low 8 bits, as the player takes it; text
    // that is not a number keeps the volume there was.
    const std::optional<int16_t> typed = read_whole_number();
    if (!typed) return;
    volume = static_cast<uint16_t>(*typed);
    minimod_set_volume(volume, volume, volume, volume);
}
