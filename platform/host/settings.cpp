// The PC_* settings, read from the environment once per host.
#include "platform/host/settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// The settings of the running host.
static Host_settings settings;

const Host_settings& host_settings() { return settings; }

// An unset variable and one set to nothing both come back as "", so the callers cannot tell them
// apart and treat both as not given.
static std::string setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

static bool parse_timeout(const char* text, int64_t& us)
{
    errno = 0;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    // The whole text must be one number: "12x" fails because end stops at the x. The upper bound
    // keeps the multiplication by 1000 from overflowing.
    if (errno != 0 || end == text || *end != '\0' || ms < 0 || ms > LLONG_MAX / 1000) return false;
    us = ms * 1000;
    return true;
}

bool host_settings_read(std::string& why)
{
    // Starts again from the defaults, so nothing of an earlier read survives, and a read that
    // fails leaves the fields it did not reach at their defaults.
    settings = Host_settings{};
    std::string clock = setting("PC_CLOCK");
    if (clock.empty() || clock == "real") {
        settings.clock = Clock_mode::real;
    } else if (clock == "virtual") {
        settings.clock = Clock_mode::virtual_time;
    } else {
        why = "pc: PC_CLOCK must be real or virtual, not \"" + clock + "\"";
        return false;
    }
    std::string timeout = setting("PC_TIMEOUT");
    // An empty value skips the parser and leaves 0, no limit. "1500" becomes 1500000 microseconds.
    if (!timeout.empty() && !parse_timeout(timeout.c_str(), settings.timeout_us)) {
        why = "pc: PC_TIMEOUT must be a number of milliseconds, not \"" + timeout + "\"";
        return false;
    }
    settings.exit_shot = setting("PC_EXIT_SHOT");
    // An empty name passes, as neither search finds anything in it. Two dots are refused anywhere,
    // so "a..b" fails too.
    if (settings.exit_shot.find('/') != std::string::npos ||
        settings.exit_shot.find("..") != std::string::npos) {
        why = "pc: PC_EXIT_SHOT \"" + settings.exit_shot + "\" is not a plain file name (no '/' or '..')";
        return false;
    }
    settings.shots = setting("PC_SHOTS");
    settings.keys = setting("PC_KEYS");
    settings.display = setting("PC_DISPLAY");
    settings.audio_file = setting("PC_AUDIO_FILE");
    settings.renderer = setting("PC_RENDERER");
    settings.record = setting("PC_RECORD");
    settings.output_dir = setting("PC_OUTPUT_DIR");
    return true;
}
