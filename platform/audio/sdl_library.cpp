// Loads SDL2 with dlopen, once. RTLD_LOCAL: its symbols stay out of the
// process's namespace, so nothing can bind to them by accident. The library
// is never unloaded: SDL leaves threads and handlers of its libraries
// behind, and a library once mapped stays mapped anyway.
#include "platform/audio/sdl_library.h"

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
// Why the load failed.
static std::string failure;
// The failure was said.
static bool told = false;

bool sdl_library_load(std::string& why)
{
    std::lock_guard<std::mutex> hold(load_lock);
    if (!tried) {
        tried = true;
        library = dlopen(library_file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = dlerror();
            failure = "cannot load SDL2: " + std::string(reason ? reason : library_file.c_str());
        }
    }
    if (!library) why = failure;
    return library != nullptr;
}

void* sdl_library_function(const char* name)
{
    std::lock_guard<std::mutex> hold(load_lock);
    return library ? dlsym(library, name) : nullptr;
}

bool sdl_library_first_to_tell()
{
    std::lock_guard<std::mutex> hold(load_lock);
    bool first = tried && !library && !told;
    if (first) told = true;
    return first;
}

void sdl_library_set_name(const char* file)
{
    std::lock_guard<std::mutex> hold(load_lock);
    library_file = file;
}
