// The music player: a module file loaded and played in the background, mixed
// into the machine's sound (the host audio device, or the WAV file headless)
// beside the PC speaker, while the programs go on. Four-channel MOD modules
// above all; whatever else libxmp reads plays too.
#pragma once

#include <cstdint>
#include <string>

// minimod_play's statuses.
constexpr uint16_t minimod_started = 0;
constexpr uint16_t minimod_not_a_module = 1;     // missing, unreadable, not a module
constexpr uint16_t minimod_already_playing = 2;  // nothing changed
constexpr uint16_t minimod_out_of_memory = 4;

// Devices: each colours the sound a little, as its hardware did.
constexpr uint16_t minimod_pc_speaker = 0;     // 6-bit, muffled by the small cone
constexpr uint16_t minimod_sound_blaster = 7;  // 8-bit, clean
constexpr uint16_t minimod_sound_source = 11;  // 8-bit through its little speaker box
constexpr uint16_t minimod_lpt_dac = 1;        // 8-bit resistor ladder, clean

// End mode: start again from the first position at the song's end; any
// other value plays the song once.
constexpr uint16_t minimod_repeat = 4;

// Once, before any other call: nothing plays, every channel at full volume.
void minimod_init();
// Loads the module `name` (a file of the current directory, any case) and
// starts it at machine time now on `device`, rendered at `rate` Hz (4000 to
// 48000) and resampled to the host's rate. `effects_option` is reserved (0).
void minimod_play(uint16_t& status, uint16_t device, uint16_t rate, uint16_t effects_option,
                  uint16_t end_mode, const std::string& name);
// Stops the music (a short fade, no click); nothing when nothing plays.
void minimod_stop();
// The four channels' volumes, each taken as its low 8 bits, 0 silent to 255
// full; a module with more channels gives channel n the volume of n mod 4.
// Takes effect at once and holds for the modules started later.
void minimod_set_volume(uint16_t v1, uint16_t v2, uint16_t v3, uint16_t v4);

// The audio side's hook (audio_set_music): adds the music to `frames`
// samples of `mono` at the host rate; `times_us` holds each sample's machine
// time, by which the calls above take effect, to the sample.
void minimod_mix(float* mono, int frames, const int64_t* times_us);
// Whether the mixer has anything to play: a song sounds (a song at volume 0
// too, and a stopped one until its fade ends) or a change waits for its
// sample. False once the last song has ended or faded out.
bool minimod_sounding();
