// Loads SDL2 with dlopen, once. RTLD_LOCAL: its symbols stay out of the
// process's namespace, so nothing can bind to them by accident. The library
// is never unloaded: SDL leaves threads and handlers of its libraries
// behind, and a library once mapped stays mapped anyway.
#include "platform/sdl/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

// The file to load.
static std::string library_file = "libSDL2-2.0.so.0";
// Guards the load (the window's thread and the sound's may both ask).
static std::mutex load_lock;
// A load was tried.
static bool tried = false;
// The library, once loaded.
static void* library = nullptr;
// Every function, once the library is loaded and has them all.
static Sdl_calls calls;
static bool resolved = false;
// Why the load or the resolve failed.
static std::string failure;
// The failure was said.
static bool told = false;

// Call with load_lock held.
static void load_and_resolve()
{
    tried = true;
    library = dlopen(library_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        failure = "cannot load SDL2: " + std::string(reason ? reason : library_file.c_str());
        return;
    }
    Sdl_calls found;
#define X(name)                                                                                              \
    found.name = reinterpret_cast<decltype(&SDL_##name)>(dlsym(library, "SDL_" #name));                      \
    if (!found.name && failure.empty()) failure = "the SDL2 library has no SDL_" #name;
    SDL_CALLS(X)
#undef X
    if (!failure.empty()) return;
    calls = found;
    resolved = true;
}

const Sdl_calls* sdl_calls(std::string& why)
{
    std::lock_guard<std::mutex> hold(load_lock);
    if (!tried) load_and_resolve();
    if (!resolved) why = failure;
    return resolved ? &calls : nullptr;
}

bool sdl_library_first_to_tell()
{
    std::lock_guard<std::mutex> hold(load_lock);
    bool first = tried && !resolved && !told;
    if (first) told = true;
    return first;
}

void sdl_library_set_name(const char* file)
{
    std::lock_guard<std::mutex> hold(load_lock);
    library_file = file;
}
