// The PC speaker on the host: the machine logs every change of the timer
// divisor and the gate bits with its machine time; this side replays the log
// as a square wave of 1193181/divisor Hz while both gate bits are set. The
// level ramps over 2 ms at every start and stop, so a tone never clicks.
//
// The device side renders a little behind the present machine time (so every
// change in the buffer has been logged already) and jumps when machine time
// runs away from it (a virtual clock); the page pulls the same replay. The
// WAV file and the recording's tap render by machine time alone, so their
// length follows machine time on either clock. Each of these is a back end
// of the table at the end, chosen by the request audio_start is given.
#include "platform/audio/audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/machine/pit.h"
#include "platform/sdl/sdl_library.h"

// Full level of the square wave, of the 16-bit range.
constexpr float speaker_amplitude = 0.25f;
// 2 ms ramps at start and stop.
constexpr int ramp_samples = audio_rate / 500;
// Tones above this the ear cannot hear; sounding them would only alias.
constexpr double highest_hz = 20000.0;
// The device renders this far behind machine time.
constexpr int64_t device_lag_us = 40000;
// Further off than this, the device jumps to the present.
constexpr int64_t device_resync_us = 250000;
constexpr int device_frames = 1024;
// The WAV side leaves this much machine time for changes still being logged.
constexpr int64_t wav_lag_us = 20000;
// A WAV file's sizes are 32-bit.
constexpr uint64_t wav_max_samples = (0xFFFFFFFFull - 36) / 2;

// Guards the replay state below (the device callback, the machine-time thread, stop).
static std::mutex replay_lock;
// Next entry of the speaker log to replay.
static uint32_t next_event = 0;
// Timer divisor as replayed so far.
static uint16_t divisor = 0;
// Gate bits (port 61h bits 0-1) as replayed so far.
static uint8_t gate = 0;
// The machine clock's pace the device last played at (clock_pace_serial).
static uint32_t heard_pace = 0;
// Position within one period of the square wave, 0-1.
static double phase = 0.0;
// Ramped level, 0-1.
static float level = 0.0f;
// Machine time of sample 0.
static int64_t origin_us = 0;
// Samples rendered since sample 0.
static int64_t samples_done = 0;
// The "changes lost" line was printed.
static bool loss_told = false;
// Float scratch for one buffer of samples.
static std::vector<float> mix_buffer;
// Machine time of each sample of mix_buffer.
static std::vector<int64_t> mix_times;
// The music player's mixer, if any.
static std::atomic<void (*)(float*, int, const int64_t*)> music_mixer{nullptr};
// Whether it has anything to play (null: taken as always).
static std::atomic<bool (*)()> music_sounding{nullptr};
// The pulled sound was found quiet, so its player may have stopped pulling.
static bool pull_rested = false;
// The recorder's listener, if any.
static std::atomic<void (*)(const int16_t*, int)> sample_tap{nullptr};
// Something renders the sound (and so calls the mixer).
static std::atomic<bool> rendering{false};

// The SDL functions, once the device is first opened.
static Sdl_calls sdl;

// The audio subsystem was started (by the device opener, so read it only
// once that thread has been joined).
static bool sdl_audio = false;
// The device, once open.
static SDL_AudioDeviceID device = 0;
// Opens the device when the first sound comes.
static std::thread device_opener;
// The WAV file being written, and what reached it.
struct Wav_out {
    Owned_fd file;
    // Samples written whole so far.
    uint64_t samples = 0;
    // A write failed: nothing more is written, and the file ends at `samples`.
    bool broken = false;
    // The "file is full" line was printed.
    bool full_told = false;
};
static Wav_out wav;
// The machine-time renderer runs (a WAV file, or a recording's tap).
static bool by_time = false;
// The thread that keeps the machine-time renderer up with machine time.
static std::thread by_time_writer;
// Tells the threads to end.
static std::atomic<bool> stopping{false};

static int64_t sample_time_us(int64_t n) { return origin_us + n * 1000000 / audio_rate; }

// The next logged change, if any. Entries overwritten before we got to them
// are lost; the replay goes on from the oldest one still there.
static bool peek_event(const Machine& m, Speaker_event& e)
{
    for (;;) {
        uint32_t count = m.speaker.log_count.load(std::memory_order_acquire);
        if (count == next_event) return false;
        if (count - next_event > static_cast<uint32_t>(speaker_log_size)) {
            if (!loss_told)
                std::fprintf(stderr,
                             "pc: speaker changes came faster than the sound could follow; some are lost\n");
            loss_told = true;
            next_event = count - speaker_log_size;
        }
        e = m.speaker.log[next_event % speaker_log_size];
        uint32_t again = m.speaker.log_count.load(std::memory_order_acquire);
        if (again - next_event <= static_cast<uint32_t>(speaker_log_size)) return true;
    }
}

static void apply_events_until(const Machine& m, int64_t t_us)
{
    Speaker_event e{};
    while (peek_event(m, e) && e.time_us <= t_us) {
        divisor = e.divisor;
        gate = e.gate;
        ++next_event;
    }
    // A recorder tells the machine how far it has read, so the log waits for it.
    if (by_time && machine()) machine()->speaker.log_read.store(next_event);
}

static double tone_hz()
{
    return static_cast<double>(pit_hz) / (divisor == 0 ? 65536.0 : static_cast<double>(divisor));
}

// Renders the next `frames` samples of the speaker (plus music) into `out`.
static void render(const Machine& m, int16_t* out, int frames)
{
    if (mix_buffer.size() < static_cast<size_t>(frames)) {
        mix_buffer.resize(frames);
        mix_times.resize(frames);
    }
    float* buf = mix_buffer.data();
    for (int i = 0; i < frames; ++i) {
        mix_times[i] = sample_time_us(samples_done + i);
        apply_events_until(m, mix_times[i]);
        double hz = tone_hz();
        bool on = (gate & 3) == 3 && hz < highest_hz;
        float target = on ? 1.0f : 0.0f;
        if (level < target)
            level = std::min(target, level + 1.0f / ramp_samples);
        else if (level > target)
            level = std::max(target, level - 1.0f / ramp_samples);
        float s = 0.0f;
        if (level > 0.0f) {
            s = (phase < 0.5 ? 1.0f : -1.0f) * level * speaker_amplitude;
            phase += hz / audio_rate;
            phase -= std::floor(phase);
        } else {
            phase = 0.0;
        }
        buf[i] = s;
    }
    if (auto mix = music_mixer.load()) mix(buf, frames, mix_times.data());
    for (int i = 0; i < frames; ++i) {
        float v = buf[i] * 32767.0f;
        if (v > 32767.0f) v = 32767.0f;
        if (v < -32768.0f) v = -32768.0f;
        out[i] = static_cast<int16_t>(std::lrint(v));
    }
    if (auto tap = sample_tap.load()) tap(out, frames);
    samples_done += frames;
}

// The replay jumps to machine time `t_us`: changes before it take effect at once.
static void seek(const Machine& m, int64_t t_us)
{
    apply_events_until(m, t_us);
    origin_us = t_us;
    samples_done = 0;
}

// The replay starts at the first change not heard yet, or the device's lag
// behind the present if that is sooner (within reason: the device callback
// catches up in the next silence). Call with replay_lock held.
static void seek_to_first_unheard(const Machine& m)
{
    int64_t now = machine_time_us();
    int64_t start = now - device_lag_us;
    Speaker_event e{};
    if (peek_event(m, e) && e.time_us < start) start = std::max(e.time_us, now - device_resync_us / 2);
    seek(m, start);
    heard_pace = clock_pace_serial();
}

// --- Device ------------------------------------------------------------------

// The next `frames` samples for a player that pulls them (the device's
// callback, the page's audio): a little behind the present machine time.
static void replay_pull(int16_t* out, int frames)
{
    const Machine* m = machine();
    if (!m) {
        std::memset(out, 0, frames * sizeof *out);
        return;
    }
    std::lock_guard<std::mutex> hold(replay_lock);
    int64_t target = machine_time_us() - device_lag_us;
    int64_t here = sample_time_us(samples_done);
    // Fast-forward: the speaker follows machine time, a piece at a time at
    // its own pitch, while the music plays at the device's pace; the sound
    // jumps to the present when the pace changes.
    uint32_t pace = clock_pace_serial();
    if (pace != heard_pace || here < target - device_resync_us || here > target + device_resync_us) {
        heard_pace = pace;
        seek(*m, target);
    } else if (here < target - device_lag_us && level == 0.0f && (gate & 3) != 3) {
        // Behind, and silent with nothing due before the present: catch up
        // now, where skipping cannot be heard.
        Speaker_event e{};
        if (!peek_event(*m, e) || e.time_us > target) seek(*m, target);
    }
    render(*m, out, frames);
}

static void device_callback(void*, Uint8* stream, int len)
{
    replay_pull(reinterpret_cast<int16_t*>(stream), len / 2);
}

// Loads SDL and fills `sdl`; false (said once on standard error, unless the
// window said it already) when it cannot, and the machine stays silent.
static bool resolve_sdl()
{
    std::string why;
    if (const Sdl_calls* found = sdl_calls(why)) {
        sdl = *found;
        return true;
    }
    if (sdl_library_first_to_tell()) std::fprintf(stderr, "pc: no sound: %s\n", why.c_str());
    return false;
}

static void open_device()
{
    // The audio libraries start at the first sound too (SDL itself is loaded
    // only then): a program that never sounds never connects to a sound
    // server nor starts its threads.
    if (!resolve_sdl() || sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        rendering.store(false);
        return;
    }
    sdl_audio = true;
    SDL_AudioSpec want{}, have{};
    want.freq = audio_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = device_frames;
    want.callback = device_callback;
    {
        // Start at the first sound not heard yet, so the sound that opened the
        // device is not cut short.
        std::lock_guard<std::mutex> hold(replay_lock);
        if (const Machine* m = machine()) seek_to_first_unheard(*m);
    }
    device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device != 0)
        sdl.PauseAudioDevice(device, 0);
    else
        rendering.store(false);
}

// Is there anything to play on? A sound server's socket, an ALSA playback
// device, or a driver the user named. Without one, the audio libraries
// would only fill standard error with their complaints.
static bool audio_output_likely()
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    if (named && *named) return true;
    const char* pulse = std::getenv("PULSE_SERVER");
    if (pulse && *pulse) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
        for (const char* socket : {"/pulse/native", "/pipewire-0"}) {
            std::string path = std::string(run) + socket;
            if (access(path.c_str(), F_OK) == 0) return true;
        }
    }
    glob_t found{};
    bool alsa = glob("/dev/snd/pcmC*D*p", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return alsa;
}

// Waits for the first sound before touching the device, so a program that
// never sounds never opens one.
static void device_opener_loop(uint32_t count_at_start)
{
    const Machine* m = machine();
    while (!stopping.load()) {
        if (music_mixer.load() || (m && m->speaker.log_count.load() != count_at_start)) {
            open_device();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Nothing to play on: the device cannot open, and the sound is silent with
// no word (no audio device is no error). Else it opens when the first sound
// comes, so a program that never sounds never opens one.
static bool device_open(Machine& m, const Audio_request&)
{
    if (!audio_output_likely()) return false;
    next_event = m.speaker.log_count.load();
    gate = m.speaker.gate;
    rendering.store(true);
    device_opener = std::thread(device_opener_loop, next_event);
    return true;
}

// Lets the device play what it has of the present before it closes: it
// renders behind machine time, so closing at once would cut the last sound
// (a music fade, a beep) short with a click.
static void drain_device()
{
    if (device == 0) return;
    const int64_t end = machine_time_us();
    for (int waited = 0; waited < 200; waited += 5) {
        {
            std::lock_guard<std::mutex> hold(replay_lock);
            if (sample_time_us(samples_done) >= end) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // And the buffer the callback filled last.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * device_frames / audio_rate + 5));
}

static bool device_close()
{
    if (device_opener.joinable()) device_opener.join();
    drain_device();
    rendering.store(false);
    if (device != 0) sdl.CloseAudioDevice(device);
    device = 0;
    if (sdl_audio) sdl.QuitSubSystem(SDL_INIT_AUDIO);
    sdl_audio = false;
    return true;
}

// --- By machine time: the WAV file and the tap ---------------------------------

static void put_le(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static void wav_header(uint8_t h[44], uint64_t samples)
{
    uint32_t data = static_cast<uint32_t>(samples * 2);
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);  // PCM
    put_le(h + 22, 1, 2);  // mono
    put_le(h + 24, audio_rate, 4);
    put_le(h + 28, audio_rate * 2, 4);  // bytes a second
    put_le(h + 32, 2, 2);               // bytes a sample
    put_le(h + 34, 16, 2);              // bits
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

// Writes all of `bytes` at `offset` (-1: where the file is); the bytes
// written, fewer when a write fails (errno says why).
static size_t write_at(int fd, const void* bytes, size_t n, off_t offset = -1)
{
    size_t done = 0;
    while (done < n) {
        const char* p = static_cast<const char*>(bytes) + done;
        ssize_t w = offset < 0 ? ::write(fd, p, n - done) : ::pwrite(fd, p, n - done, offset + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    return done;
}

static int64_t samples_before(int64_t t_us) { return (t_us - origin_us) * audio_rate / 1000000; }

// Renders every sample before machine time `t_us` for the tap alone. Call
// with replay_lock held.
static void tap_write(const Machine& m, int64_t t_us)
{
    int16_t chunk[4096];
    for (int64_t want = samples_before(t_us); samples_done < want;)
        render(m, chunk, static_cast<int>(std::min<int64_t>(want - samples_done, 4096)));
}

// Renders into the file every sample before machine time `t_us`; after a
// failed write, for the tap alone. Call with replay_lock held.
static void wav_write(const Machine& m, int64_t t_us)
{
    if (wav.broken) return tap_write(m, t_us);
    int16_t chunk[4096];
    for (int64_t want = samples_before(t_us); samples_done < want;) {
        if (wav.samples >= wav_max_samples) {
            if (!wav.full_told)
                std::fprintf(stderr, "pc: PC_AUDIO_FILE is full (a WAV file holds 13.5 hours)\n");
            wav.full_told = true;
            return;
        }
        int64_t n = std::min<int64_t>(
            {want - samples_done, 4096, static_cast<int64_t>(wav_max_samples - wav.samples)});
        render(m, chunk, static_cast<int>(n));
        size_t bytes = static_cast<size_t>(n) * 2;
        size_t written = write_at(wav.file.get(), chunk, bytes);
        wav.samples += written / 2;
        if (written != bytes) {
            std::fprintf(stderr, "pc: writing PC_AUDIO_FILE failed: %s\n", std::strerror(errno));
            wav.broken = true;
            return tap_write(m, t_us);
        }
    }
}

// Keeps the renderer up with machine time; looks often while the speaker is
// busy so the log (4096 changes) is never overrun on a fast virtual clock.
static void by_time_loop(void (*write)(const Machine&, int64_t))
{
    const Machine* m = machine();
    uint32_t seen = m ? m->speaker.log_count.load() : 0;
    while (!stopping.load() && m) {
        uint32_t count = m->speaker.log_count.load();
        bool busy = count != seen;
        seen = count;
        {
            std::lock_guard<std::mutex> hold(replay_lock);
            write(*m, machine_time_us() - wav_lag_us);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 1 : 10));
    }
}

// The machine-time renderer: from machine time 0 with the speaker off, as at
// power-on; the machine's speaker log waits for it.
static void by_time_start(Machine& m, void (*write)(const Machine&, int64_t))
{
    next_event = 0;
    origin_us = 0;
    samples_done = 0;
    by_time = true;
    m.speaker.log_read.store(next_event);
    m.speaker.recorder.store(1);
    rendering.store(true);
    by_time_writer = std::thread(by_time_loop, write);
}

// Stops it, rendered up to the present machine time.
static void by_time_stop(void (*write)(const Machine&, int64_t))
{
    rendering.store(false);
    if (machine()) machine()->speaker.recorder.store(0);
    if (by_time_writer.joinable()) by_time_writer.join();
    std::lock_guard<std::mutex> hold(replay_lock);
    if (const Machine* m = machine()) write(*m, machine_time_us());
    by_time = false;
}

static bool tap_open(Machine& m, const Audio_request&)
{
    by_time_start(m, tap_write);
    return true;
}

static bool tap_close()
{
    by_time_stop(tap_write);
    return true;
}

static bool wav_open(Machine& m, const Audio_request& r)
{
    const char* path = r.wav_path ? r.wav_path : "";
    wav = Wav_out{};
    uint8_t h[44];
    wav_header(h, 0);
    if (*path) wav.file = Owned_fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!wav.file.ok() || write_at(wav.file.get(), h, 44) != 44) {
        std::fprintf(stderr, "pc: cannot write PC_AUDIO_FILE %s: %s\n", path,
                     std::strerror(*path ? errno : ENOENT));
        wav.file.reset();
        return false;
    }
    by_time_start(m, wav_write);
    return true;
}

// Finishes the file with its sizes: the samples written whole, and no more
// (a write that failed part-way leaves none of its piece behind), so the file
// plays whatever happened. False when it does not hold all the sound.
static bool wav_close()
{
    by_time_stop(wav_write);
    uint8_t h[44];
    wav_header(h, wav.samples);
    const off_t size = 44 + static_cast<off_t>(wav.samples) * 2;
    int fd = wav.file.get();
    bool sized = write_at(fd, h, 44, 0) == 44 && (!wav.broken || ftruncate(fd, size) == 0);
    int why = errno;
    bool closed = wav.file.close();
    if (!sized || !closed) {
        std::fprintf(stderr, "pc: finishing PC_AUDIO_FILE failed: %s\n", std::strerror(sized ? errno : why));
        return false;
    }
    if (wav.broken || wav.full_told) {
        std::fprintf(stderr, "pc: PC_AUDIO_FILE holds only the first %.3f s of the sound\n",
                     static_cast<double>(wav.samples) / audio_rate);
        return false;
    }
    return true;
}

// --- Pulled -------------------------------------------------------------------

static bool pulled_open(Machine& m, const Audio_request&)
{
    std::lock_guard<std::mutex> hold(replay_lock);
    pull_rested = false;
    gate = m.speaker.gate;
    next_event = m.speaker.log_count.load();
    seek(m, machine_time_us() - device_lag_us);
    heard_pace = clock_pace_serial();
    rendering.store(true);
    return true;
}

// After a rest, from the first change nobody heard.
static void pulled_pull(int16_t* out, int frames)
{
    {
        std::lock_guard<std::mutex> hold(replay_lock);
        const Machine* m = machine();
        if (pull_rested && m) seek_to_first_unheard(*m);
        pull_rested = false;
    }
    replay_pull(out, frames);
}

static bool pulled_close()
{
    rendering.store(false);
    return true;
}

// --- Nowhere ------------------------------------------------------------------

static bool silent_open(Machine&, const Audio_request&) { return true; }
static bool silent_close() { return true; }

// --- The back ends ------------------------------------------------------------

struct Audio_backend {
    Audio_sink sink;
    const char* name;
    // Starts it; false when it cannot, and the request's next sink is tried.
    bool (*open)(Machine& m, const Audio_request& request);
    // The next samples, for a player that pulls (null: none pulls them).
    void (*pull)(int16_t* out, int frames);
    // Ends it; false when what it wrote is not whole.
    bool (*close)();
    // Cannot open is an error for its caller (a file asked for), not just no sound.
    bool refusal_is_error;
};

static const Audio_backend backends[] = {
    {Audio_sink::silent, "silent", silent_open, nullptr, silent_close, false},
    {Audio_sink::device, "device", device_open, nullptr, device_close, false},
    {Audio_sink::wav_file, "wav file", wav_open, nullptr, wav_close, true},
    {Audio_sink::tap, "tap", tap_open, nullptr, tap_close, false},
    {Audio_sink::pulled, "pulled", pulled_open, pulled_pull, pulled_close, false},
};

// The back end running, between audio_start and audio_stop.
static const Audio_backend* active = nullptr;

static const Audio_backend& backend(Audio_sink sink)
{
    for (const Audio_backend& b : backends)
        if (b.sink == sink) return b;
    return backends[0];
}

// --- Interface ------------------------------------------------------------------

bool audio_start(const Audio_request& request)
{
    Machine* m = machine();
    if (active || !m) return true;
    stopping.store(false);
    divisor = m->speaker.timer_divisor;
    gate = 0;
    level = 0.0f;
    phase = 0.0;
    bool ok = true;
    for (Audio_sink sink : {request.sink, request.otherwise, Audio_sink::silent}) {
        const Audio_backend& b = backend(sink);
        if (b.open(*m, request)) {
            active = &b;
            break;
        }
        if (b.refusal_is_error) ok = false;
    }
    return ok;
}

const char* audio_sink_name() { return active ? active->name : "silent"; }

bool audio_stop()
{
    if (!active) return true;
    stopping.store(true);
    bool whole = active->close();
    active = nullptr;
    return whole;
}

void audio_set_music(void (*mix)(float* mono, int frames, const int64_t* times_us), bool (*sounding)())
{
    music_sounding.store(sounding);
    music_mixer.store(mix);
}

void audio_set_tap(void (*tap)(const int16_t* samples, int frames)) { sample_tap.store(tap); }

bool audio_mixes_music() { return rendering.load(); }

void audio_pull(int16_t* out, int frames)
{
    if (active && active->pull)
        active->pull(out, frames);
    else
        std::memset(out, 0, frames * sizeof *out);
}

bool audio_pull_quiet()
{
    const Machine* m = machine();
    if (!active || !m) return true;
    std::lock_guard<std::mutex> hold(replay_lock);
    Speaker_event e{};
    const bool speaker_on = (gate & 3) == 3 && tone_hz() < highest_hz;
    if (level > 0.0f || speaker_on || peek_event(*m, e)) return false;
    if (music_mixer.load()) {
        bool (*sounding)() = music_sounding.load();
        if (!sounding || sounding()) return false;
    }
    pull_rested = true;
    return true;
}
