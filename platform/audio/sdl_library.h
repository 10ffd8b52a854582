// SDL2, loaded when it is first needed: when a window opens or a sound
// device starts. No program links it, so one that shows no window and
// plays no sound (headless, the terminal without sound, --help, every
// child) maps none of it nor the libraries it brings. The window and the
// sound each resolve the functions they call into a table of their own.
#pragma once

#include <string>

// Loads the library, once for the process: later calls give the first
// answer. False when it cannot be loaded, with `why` naming the library and
// the dynamic loader's reason.
bool sdl_library_load(std::string& why);
// The loaded library's function `name`; null when it has none or nothing is loaded.
void* sdl_library_function(const char* name);
// True for the first caller after a failed load, so one line says it.
bool sdl_library_first_to_tell();
// The file loaded in place of libSDL2-2.0.so.0; for tests, before the first load.
void sdl_library_set_name(const char* file);
