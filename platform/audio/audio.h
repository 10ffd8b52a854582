// What the machine sounds: the PC speaker (and a music source, when one is
// set), replayed from the machine's speaker log by machine time, to the host
// audio device or into a WAV file (44100 Hz, mono, 16-bit).
#pragma once

#include <cstdint>

constexpr int audio_rate = 44100;

// Starts the sound of the machine of this process. to_device: play on the
// host's audio device (opened when the first sound comes; silent, quietly,
// when there is none). wav_path (may be null or empty): write the samples to
// this WAV file from machine time 0 on; it is finished by audio_stop.
// by_machine_time: render by machine time from 0 on even without a file,
// for the tap below (a headless recording), in place of the device.
// Call once, after the machine exists. False only when the WAV file cannot
// be created (with a line on standard error); the programs run on silently.
bool audio_start(bool to_device, const char* wav_path, bool by_machine_time = false);
// Stops the sound and finishes the WAV file up to the present machine time.
// Call before the machine goes; safe to call more than once.
void audio_stop();

// A second source mixed in (the music player): adds `frames` samples of
// -1..1 at audio_rate into `mono`; `times_us` holds the machine time of each
// sample, the same times the speaker is replayed by. Called on the audio
// side's own thread; null removes it. `sounding` (may be null: taken as
// always) says whether the source has anything to play now or queued; the
// pulled sound below rests only while it says no.
void audio_set_music(void (*mix)(float* mono, int frames, const int64_t* times_us),
                     bool (*sounding)() = nullptr);
// A listener handed every buffer of samples as it is rendered (the device's
// or the machine-time renderer's), on the audio side's own thread; it must
// not block for long. Null removes it. The recorder takes its sound here.
void audio_set_tap(void (*tap)(const int16_t* samples, int frames));
// True while something renders the machine's sound, so a music source set
// above is called: a WAV file being written, or a host audio device open or
// being opened. False in a program that is not the host, or with no device.
bool audio_mixes_music();

// The sound pulled by its player instead of a device of ours (the page's
// audio): replays from the present machine time on, as the device does,
// with no thread. Then audio_pull renders the next `frames` samples.
void audio_start_pulled();
void audio_pull(int16_t* out, int frames);
// True when the pulled sound has nothing to play and nothing will until the
// machine's speaker changes or the music source is given something: the
// speaker off (or unhearably high) and faded out, no change left in its log
// to replay, the music source silent. The player may then stop pulling; the
// next audio_pull starts at the first speaker change not heard yet (within
// 125 ms), as a device opened at the first sound does, so a beep that came
// while nobody pulled is heard from its start.
bool audio_pull_quiet();
