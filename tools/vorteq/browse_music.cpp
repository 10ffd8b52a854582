// The module behind the browser: the player's mix pulled by SDL's device.
#include "tools/vorteq/browse_music.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/audio/audio.h"
#include "platform/machine/clock.h"
#include "platform/music/minimod.h"
#include "platform/sdl/sdl_library.h"

namespace {
// As the viewer plays its modules: Sound Blaster, 8000 Hz.
constexpr uint16_t music_rate = 8000;
// Null until browse_music_device first asks for the library; kept from then on, so a later open
// reuses it.
const Sdl_calls* sdl = nullptr;
// 0 means no device is open, the value both the opening and the closing test for.
SDL_AudioDeviceID device = 0;
// Set once minimod_init has run. Until then stopping does nothing and a pull gives silence.
bool started = false;
// The music's own time: the samples pulled so far, never behind the
// machine's time (by which the player stamps a start or a stop).
std::atomic<int64_t> heard_us{0};
}  // namespace

bool browse_music_load(const std::string& name, const std::vector<uint8_t>& bytes, std::string& why)
{
    if (!started) {
        minimod_init();
        started = true;
    }
    minimod_stop();
    // The player reads a file of the current folder, as the DOS programs
    // name one: the module is written into a private folder for the read.
    std::error_code ec;
    // The error_code form does not throw when there is no temporary folder; /tmp is used instead.
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // mkdtemp overwrites the X's in place, so the string has to be writable.
    std::string dir = (ec ? std::string("/tmp") : base.string()) + "/vorteq-browse-XXXXXX";
    if (!mkdtemp(dir.data())) {
        why = std::string("no private folder for the module: ") + std::strerror(errno);
        return false;
    }
    const std::string file = dir + "/MUSIC.MOD";
    const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // A short write counts as a failure, so the player is not started on half a module.
    bool written = out >= 0 && write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (out >= 0 && close(out) != 0) written = false;
    // Held open before the chdir: fchdir returns through it whatever the folder's path is.
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Starts as a failure, so a play skipped by any step before it ends in false.
    uint16_t status = minimod_not_a_module;
    if (written && here >= 0 && chdir(dir.c_str()) == 0) {
        minimod_set_volume(255, 255, 255, 255);
        minimod_play(status, minimod_sound_blaster, music_rate, 0, minimod_repeat, "MUSIC.MOD");
        if (fchdir(here) != 0) why = "cannot come back to the current folder";
    }
    if (here >= 0) close(here);
    unlink(file.c_str());
    // rmdir takes only an empty folder, so the file goes first.
    rmdir(dir.c_str());
    if (status != minimod_started) {
        why = name +
              (status == minimod_out_of_memory ? ": too large a module" : ": not a module the player reads");
        return false;
    }
    return true;
}

void browse_music_stop()
{
    if (started) minimod_stop();
}

void browse_music_pull(int16_t* out, int frames)
{
    std::vector<float> mono(static_cast<std::size_t>(frames), 0.0f);
    std::vector<int64_t> times(static_cast<std::size_t>(frames));
    // Each sample gets its own time: at 44100 Hz sample 441 stands 10000 us after t. The next pull
    // starts where this one ended, or at the machine's time if that is later.
    int64_t t = std::max(heard_us.load(), machine_time_us());
    for (int i = 0; i < frames; ++i) times[i] = t + static_cast<int64_t>(i) * 1000000 / audio_rate;
    heard_us = t + static_cast<int64_t>(frames) * 1000000 / audio_rate;
    if (started) minimod_mix(mono.data(), frames, times.data());
    // The clamp keeps a loud mix within int16_t: 1.5 becomes 32767, as 1.0 does.
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f);
}

static void callback(void*, Uint8* stream, int len)
{
    // SDL counts bytes, two to a mono sample: 2048 bytes are 1024 frames.
    browse_music_pull(reinterpret_cast<int16_t*>(stream), len / 2);
}

bool browse_music_device(std::string& why)
{
    if (device) return true;
    if (!sdl && !(sdl = sdl_calls(why))) return false;
    // Set before the subsystem starts, else SDL may put its own SIGINT and SIGTERM handlers in
    // place.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = sdl->GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = audio_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = callback;
    // The last 0 allows no change of format, so SDL converts and the callback can rely on 16-bit
    // mono.
    device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        why = sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens a device paused; the callback starts to be called here.
    sdl->PauseAudioDevice(device, 0);
    return true;
}

void browse_music_close()
{
    if (!device) return;
    sdl->CloseAudioDevice(device);
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
}
