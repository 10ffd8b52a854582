// The pack's first module behind the browser: the project's player
// (platform/music/minimod.h) mixed by the browser itself into SDL's audio
// device, timed by the device's own samples, since the browser's machine
// runs on the virtual clock and never in real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Hands the player the module (a name and its bytes, from a folder or a ZIP
// alike) and starts it repeating; false with `why` when it is no module.
bool browse_music_load(const std::string& name, const std::vector<uint8_t>& bytes, std::string& why);
// Stops it (the player's short fade).
void browse_music_stop();
// The next `frames` samples of 16-bit mono at 44100 Hz: the device's
// callback, and the tests'.
void browse_music_pull(int16_t* out, int frames);
// The device, opened at the first start and kept; false with `why`.
bool browse_music_device(std::string& why);
// Closes the device (the browser's end).
void browse_music_close();
