// The main menu, the sound-output choice at start-up and the quit command.
#pragma once

#include <cstdint>

// The menu loop; left only through quit_viewer.
void main_menu();
// One menu key: the display-mode switches and the command bound to it.
void menu_command(uint8_t key);
// Asks for the sound output and sets sound_device.
void select_sound_output();
// Menu key 8: the exit screen with the credits; ends the program with 0.
[[noreturn]] void quit_viewer();
