// libFuzzer target: any text as a key script (PC_KEYS, from the environment
// or the page's address alike). It is taken or refused with the script's
// message, never a crash or a number wrapped round; a script that is taken
// is walked to its end on virtual time, and no shot it names can leave the
// shots folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/machine/keyscript.h"
#include "platform/machine/machine.h"

static void fail(const char* what, const std::string& script)
{
    std::fprintf(stderr, "fuzz_keyscript: %s in script of %zu bytes\n", what, script.size());
    std::abort();
}

static bool shot_name_stays_inside(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n > 0 && std::strchr(name, '/') == nullptr && std::strstr(name, "..") == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        started = true;
    }
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!keyscript_load(script, error)) {
        if (error.rfind("key script: ", 0) != 0) fail("a refusal without the script's message", script);
        return 0;
    }
    // Each item is one step at most, a wait one hold besides.
    int64_t now = 0;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > 2 * size + 2) fail("a script that never ends", script);
        const Script_step step = keyscript_next(now, true);
        if (step.kind == Script_step_kind::used_up) break;
        switch (step.kind) {
        case Script_step_kind::hold:
            // A wait is at most 999999999 ms.
            if (step.until_us <= now || step.until_us - now > int64_t{999999999} * 1000)
                fail("a wait of no length or beyond its bound", script);
            now = step.until_us;
            continue;
        case Script_step_kind::shot:
            if (!step.name || !shot_name_stays_inside(step.name))
                fail("a shot name outside the folder", script);
            break;
        case Script_step_kind::key: break;
        default: fail("a program looking at the keyboard kept waiting", script);
        }
        if (!keyscript_done(step)) fail("a step nobody else took refused", script);
    }
    if (!keyscript_exhausted()) fail("used up but not exhausted", script);
    return 0;
}
