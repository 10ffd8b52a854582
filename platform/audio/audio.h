// What the machine sounds: the PC speaker (and a music source, when one is
// set), replayed from the machine's speaker log by machine time, to the host
// audio device or into a WAV file (44100 Hz, mono, 16-bit).
#pragma once

#include <cstdint>

constexpr int audio_rate = 44100;

// Where the sound goes: one of the back ends below.
enum class Audio_sink {
    // Nowhere: nothing is rendered.
    silent,
    // The host's audio device, opened when the first sound comes. Where
    // there is nothing to play on it cannot open, quietly: no error.
    device,
    // A WAV file from machine time 0 on, rendered by machine time alone.
    wav_file,
    // Rendered by machine time from 0 on for the tap alone (a headless
    // recording's sound), with no file.
    tap,
    // Pulled by its player with audio_pull (the page's audio), with no
    // device and no thread: from the present machine time on, as the device.
    pulled,
};

struct Audio_request {
    Audio_sink sink = Audio_sink::device;
    // The file of wav_file (may be null or empty: it cannot open).
    const char* wav_path = nullptr;
    // Taken when `sink` cannot open (a WAV file that cannot be created);
    // silent when that cannot either.
    Audio_sink otherwise = Audio_sink::silent;
};

// Starts the sound of the machine of this process, to the back end asked
// for. Call once, after the machine exists. False only when the WAV file
// cannot be created (with a line on standard error); the programs run on,
// to `otherwise`. The tap below hears every back end that renders.
bool audio_start(const Audio_request& request);
// The back end the sound went to: "silent", "device", "wav file", "tap" or
// "pulled"; "silent" while none runs.
const char* audio_sink_name();
// Stops the sound and finishes the WAV file up to the present machine time.
// Call before the machine goes; safe to call more than once. False when the
// WAV file could not be written whole (a line on standard error says so);
// what was written before stays a WAV file that plays.
bool audio_stop();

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

// The next `frames` samples of the pulled sound (Audio_sink::pulled);
// silence from any other back end.
void audio_pull(int16_t* out, int frames);
// True when the pulled sound has nothing to play and nothing will until the
// machine's speaker changes or the music source is given something: the
// speaker off (or unhearably high) and faded out, no change left in its log
// to replay, the music source silent. The player may then stop pulling; the
// next audio_pull starts at the first speaker change not heard yet (within
// 125 ms), as a device opened at the first sound does, so a beep that came
// while nobody pulled is heard from its start.
bool audio_pull_quiet();
