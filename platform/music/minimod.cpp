// The player over libxmp. The calls come from the program's thread and only
// queue what they mean, stamped with machine time; the audio side's thread
// renders the songs (libxmp at the rate asked for, then a windowed-sinc
// resampler to the host rate, resample.h) and carries out each queued change at the
// sample of its time. So the music needs nothing from the program while it
// plays, and a recording on the virtual clock is the same every run.
#include "platform/music/minimod.h"

#include <xmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/dos/dos.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "platform/music/resample.h"

namespace {
// Level of a full-scale song in the machine's mix (the speaker's square wave is 0.25).
constexpr float music_level = 0.7f;
// Ramps at a song's start and stop, in host samples: 5 ms and 10 ms.
constexpr int rise_samples = audio_rate / 200;
constexpr int fall_samples = audio_rate / 100;
constexpr unsigned fall_ms = 12;
// Input kept before the present output sample for the resampler.
constexpr int half_taps = resample_taps / 2;
// A module file larger than this is taken for a lack of memory: no
// four-channel module comes near it.
constexpr long largest_module = 16L << 20;
constexpr int lowest_rate = 4000, highest_rate = 48000;
// Kept input before it is moved down, in input samples.
constexpr std::size_t input_keep = 8192;

enum class Phase { rising, steady, falling, done };

// A libxmp context and how far it came: its owner undoes just what was
// done, the player's end, the module's release and the context's, in that order.
struct Xmp_player {
    xmp_context ctx = nullptr;
    bool loaded = false;
    bool started = false;

    Xmp_player() = default;
    Xmp_player(const Xmp_player&) = delete;
    Xmp_player& operator=(const Xmp_player&) = delete;
    ~Xmp_player()
    {
        if (!ctx) return;
        if (started) xmp_end_player(ctx);
        if (loaded) xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
};

struct Song {
    Xmp_player player;
    uint32_t serial = 0;
    bool repeat = true;
    int rate = 8000;
    int channels = 4;
    std::array<uint8_t, 4> volumes{};
    int loops_seen = 0;
    bool ended = false;
    // Device colour: DAC bits and a one-pole low-pass (0: none).
    int bits = 8;
    float lowpass = 0.0f;
    float lowpass_state = 0.0f;
    // Rendered input at `rate`; `pos` is the input sample at or before the
    // present output sample, `phase` how far past it, in the table's rows.
    std::vector<float> input;
    std::size_t pos = 0;
    Resample_phase phase_row = 0;
    const Resample_table* kernel = nullptr;
    Phase phase = Phase::rising;
    float gain = 0.0f;
};

enum class Event_kind { start, stop, volume };

struct Event {
    int64_t time_us;
    Event_kind kind;
    Song* song;
    std::array<uint8_t, 4> volumes;
};

}  // namespace

// Guards everything the audio side touches: the queue, the songs, the kernels.
static std::mutex player_lock;
// Changes not yet carried out, oldest first.
static std::deque<Event> pending;
// Songs that sound (a stopped one until its fade ends).
static std::vector<Song*> sounding;
// Songs done with, freed on the program's side.
static std::vector<Song*> retired;
// Resampler tables by input rate.
static std::deque<Resample_table> kernels;
// Volumes for the next song and the one that plays (program's side).
static std::array<uint8_t, 4> volumes{255, 255, 255, 255};
// Serial of the song started and not stopped, 0 for none (program's side).
static uint32_t playing_serial = 0;
// Serials handed out so far.
static uint32_t last_serial = 0;
// Serial of the last song that came to its end by itself (audio side).
static std::atomic<uint32_t> ended_serial{0};
// The audio side has been given the mixer.
static bool hooked = false;

static int xmp_volume(uint8_t v) { return (v * 100 + 127) / 255; }

static void apply_volumes(Song& s)
{
    for (int chn = 0; chn < s.channels; ++chn)
        xmp_channel_vol(s.player.ctx, chn, xmp_volume(s.volumes[chn % 4]));
}

static const Resample_table* kernel_for(int rate)
{
    for (const Resample_table& k : kernels)
        if (k.from_rate == rate) return &k;
    kernels.push_back(resample_table(rate, audio_rate));
    return &kernels.back();
}

// Called with player_lock held.
static void free_retired()
{
    for (Song* s : retired) delete s;
    retired.clear();
}

// --- Audio side ---------------------------------------------------------------

// One libxmp frame (a tick of the song) into the song's input, coloured by the device.
static void render_frame(Song& s)
{
    constexpr int silence = 64;
    xmp_frame_info fi;
    bool ok = !s.ended && xmp_play_frame(s.player.ctx) == 0;
    if (ok) {
        xmp_get_frame_info(s.player.ctx, &fi);
        if (fi.loop_count != s.loops_seen) {
            // The song came to its end. The frame in hand is already past
            // it; start over from the first position instead, volumes kept.
            if (s.repeat) {
                xmp_restart_module(s.player.ctx);
                apply_volumes(s);
                ok = xmp_play_frame(s.player.ctx) == 0;
                if (ok) {
                    xmp_get_frame_info(s.player.ctx, &fi);
                    s.loops_seen = fi.loop_count;
                }
            } else {
                ok = false;
            }
        }
    }
    if (!ok) {
        if (!s.ended) {
            s.ended = true;
            ended_serial.store(s.serial);
            if (s.phase != Phase::done) s.phase = Phase::falling;
        }
        s.input.insert(s.input.end(), silence, 0.0f);
        return;
    }
    const int16_t* pcm = static_cast<const int16_t*>(fi.buffer);
    const int n = fi.buffer_size / 2;
    if (n <= 0) {
        s.input.insert(s.input.end(), silence, 0.0f);
        return;
    }
    const float steps = static_cast<float>(1 << (s.bits - 1));
    for (int i = 0; i < n; ++i) {
        float x = pcm[i] / 32768.0f;
        if (s.lowpass > 0.0f) {
            s.lowpass_state += s.lowpass * (x - s.lowpass_state);
            x = s.lowpass_state;
        }
        x = std::clamp(std::nearbyint(x * steps), -steps, steps - 1.0f) / steps;
        s.input.push_back(x);
    }
}

// Adds the song's next `count` samples at the host rate to `out`. Frames
// are rendered as the resampler reaches them, no sooner, so the song's end
// starts its fade at the sample it always did.
static void mix_song(Song& s, float* out, int count)
{
    float y[256];
    int done = 0;
    while (done < count && s.phase != Phase::done) {
        const std::size_t ready = resample_ready(*s.kernel, s.phase_row, s.input.size() - s.pos);
        if (ready == 0) {
            render_frame(s);
            continue;
        }
        const int n =
            static_cast<int>(std::min<std::size_t>({ready, static_cast<std::size_t>(count - done), 256}));
        s.pos += resample(*s.kernel, s.phase_row, s.input.data() + s.pos, y, static_cast<std::size_t>(n));
        if (s.pos > input_keep) {
            const std::size_t drop = s.pos - half_taps;
            s.input.erase(s.input.begin(), s.input.begin() + static_cast<std::ptrdiff_t>(drop));
            s.pos -= drop;
        }
        if (s.phase == Phase::steady) {
            for (int i = 0; i < n; ++i) out[done + i] += y[i] * music_level;
        } else {
            for (int i = 0; i < n; ++i) {
                switch (s.phase) {
                case Phase::rising:
                    s.gain += 1.0f / rise_samples;
                    if (s.gain >= 1.0f) {
                        s.gain = 1.0f;
                        s.phase = Phase::steady;
                    }
                    break;
                case Phase::falling:
                    s.gain -= 1.0f / fall_samples;
                    if (s.gain <= 0.0f) {
                        s.gain = 0.0f;
                        s.phase = Phase::done;
                    }
                    break;
                default: break;
                }
                out[done + i] += y[i] * s.gain * music_level;
            }
        }
        done += n;
    }
}

// Carries out a change. `at_once`: nobody is rendering, so a stop frees the
// songs without waiting for a fade.
static void apply(const Event& e, bool at_once)
{
    switch (e.kind) {
    case Event_kind::start: sounding.push_back(e.song); break;
    case Event_kind::stop:
        for (Song* s : sounding)
            if (s->phase != Phase::done) s->phase = at_once ? Phase::done : Phase::falling;
        break;
    case Event_kind::volume:
        for (Song* s : sounding) {
            s->volumes = e.volumes;
            apply_volumes(*s);
        }
        break;
    }
}

static void retire_done()
{
    auto done = [](Song* s) { return s->phase == Phase::done; };
    for (Song* s : sounding)
        if (done(s)) retired.push_back(s);
    sounding.erase(std::remove_if(sounding.begin(), sounding.end(), done), sounding.end());
}

void minimod_mix(float* mono, int frames, const int64_t* times_us)
{
    std::lock_guard<std::mutex> hold(player_lock);
    // In runs from one change to the next.
    for (int i = 0; i < frames;) {
        while (!pending.empty() && pending.front().time_us <= times_us[i]) {
            apply(pending.front(), false);
            pending.pop_front();
        }
        int end = i + 1;
        if (pending.empty())
            end = frames;
        else
            while (end < frames && pending.front().time_us > times_us[end]) ++end;
        for (Song* s : sounding) mix_song(*s, mono + i, end - i);
        i = end;
    }
    retire_done();
}

bool minimod_sounding()
{
    std::lock_guard<std::mutex> hold(player_lock);
    return !pending.empty() || !sounding.empty();
}

// --- Program's side -------------------------------------------------------------

// Queues a change at machine time now. With nobody rendering (no audio
// device, a program that is not the host), it is carried out at once, so
// nothing piles up.
static void post(Event e)
{
    std::lock_guard<std::mutex> hold(player_lock);
    free_retired();
    if (!audio_mixes_music()) {
        for (const Event& old : pending) apply(old, true);
        pending.clear();
        apply(e, true);
        retire_done();
        free_retired();
        return;
    }
    pending.push_back(e);
}

// A song posted, sounding or stopped and not yet freed when the program ends
// goes with it: only a later post frees the ones done with, and none comes.
static struct Songs_at_end {
    ~Songs_at_end()
    {
        std::lock_guard<std::mutex> hold(player_lock);
        for (const Event& e : pending)
            if (e.kind == Event_kind::start) delete e.song;
        pending.clear();
        for (Song* s : sounding) delete s;
        sounding.clear();
        free_retired();
    }
} songs_at_end;

void minimod_init()
{
    minimod_stop();
    volumes = {255, 255, 255, 255};
}

static bool read_module(const std::string& name, std::vector<uint8_t>& bytes, uint16_t& status)
{
    Owned_file file(dos_open(name, "rb"));
    if (!file) {
        status = minimod_not_a_module;
        return false;
    }
    status = minimod_not_a_module;
    bool ok = false;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > largest_module) {
            status = minimod_out_of_memory;
        } else if (size > 0 && std::fseek(file.get(), 0, SEEK_SET) == 0) {
            try {
                bytes.resize(static_cast<std::size_t>(size));
                ok = std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
            } catch (const std::bad_alloc&) {
                status = minimod_out_of_memory;
            }
        }
    }
    return ok;
}

static void colour_for(Song& s, uint16_t device)
{
    auto lowpass = [&](double hz) {
        return static_cast<float>(1.0 - std::exp(-2.0 * 3.14159265358979323846 * hz / s.rate));
    };
    switch (device) {
    case minimod_pc_speaker:
        s.bits = 6;
        s.lowpass = lowpass(2500.0);
        break;
    case minimod_sound_source:
        s.bits = 8;
        s.lowpass = lowpass(3000.0);
        break;
    default:
        s.bits = 8;
        s.lowpass = 0.0f;
        break;
    }
}

void minimod_play(uint16_t& status, uint16_t device, uint16_t rate, uint16_t effects_option,
                  uint16_t end_mode, const std::string& name)
{
    (void)effects_option;
    if (playing_serial != 0 && ended_serial.load() != playing_serial) {
        status = minimod_already_playing;
        return;
    }
    playing_serial = 0;
    std::vector<uint8_t> bytes;
    if (!read_module(name, bytes, status)) return;
    // Owned here until the start event takes it.
    std::unique_ptr<Song> s(new (std::nothrow) Song);
    if (!s || !(s->player.ctx = xmp_create_context())) {
        status = minimod_out_of_memory;
        return;
    }
    const int loaded =
        xmp_load_module_from_memory(s->player.ctx, bytes.data(), static_cast<long>(bytes.size()));
    bytes = {};
    if (loaded != 0) {
        status = loaded == -XMP_ERROR_SYSTEM ? minimod_out_of_memory : minimod_not_a_module;
        return;
    }
    s->player.loaded = true;
    s->rate = std::clamp(static_cast<int>(rate), lowest_rate, highest_rate);
    const int started = xmp_start_player(s->player.ctx, s->rate, XMP_FORMAT_MONO);
    if (started != 0) {
        status = started == -XMP_ERROR_SYSTEM ? minimod_out_of_memory : minimod_not_a_module;
        return;
    }
    s->player.started = true;
    xmp_set_player(s->player.ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_module_info info;
    xmp_get_module_info(s->player.ctx, &info);
    s->channels = std::clamp(info.mod ? info.mod->chn : 4, 1, XMP_MAX_CHANNELS);
    s->serial = ++last_serial;
    s->repeat = end_mode == minimod_repeat;
    s->volumes = volumes;
    apply_volumes(*s);
    colour_for(*s, device);
    // History before the first sample: silence.
    s->input.assign(half_taps, 0.0f);
    s->pos = half_taps - 1;
    {
        std::lock_guard<std::mutex> hold(player_lock);
        s->kernel = kernel_for(s->rate);
    }
    if (!hooked) {
        audio_set_music(minimod_mix, minimod_sounding);
        hooked = true;
    }
    Song* song = s.release();
    post(Event{machine_time_us(), Event_kind::start, song, {}});
    playing_serial = song->serial;
    status = minimod_started;
}

void minimod_stop()
{
    if (playing_serial == 0) return;
    playing_serial = 0;
    post(Event{machine_time_us(), Event_kind::stop, nullptr, {}});
    // The fade takes 10 ms of machine time: waiting it out means a program
    // that ends straight after (the quit) ends in silence, not mid-note.
    if (audio_mixes_music()) delay_ms(fall_ms);
}

void minimod_set_volume(uint16_t v1, uint16_t v2, uint16_t v3, uint16_t v4)
{
    volumes = {static_cast<uint8_t>(v1 & 0xFF), static_cast<uint8_t>(v2 & 0xFF),
               static_cast<uint8_t>(v3 & 0xFF), static_cast<uint8_t>(v4 & 0xFF)};
    post(Event{machine_time_us(), Event_kind::volume, nullptr, volumes});
}
