// SDL2, loaded when it is first needed: when a window opens or a sound
// device starts. No program links it, so one that shows no window and
// plays no sound (headless, the terminal without sound, --help, every
// child) maps none of it nor the libraries it brings. Every SDL function
// the window and the sound call is resolved once into one table.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

// The SDL functions called anywhere in the tree (SDL_BlitSurface is
// SDL_UpperBlit under its macro). A function called anywhere goes here.
// clang-format off
#define SDL_CALLS(X) \
    X(CloseAudioDevice) \
    X(CreateRGBSurfaceWithFormat) \
    X(CreateRenderer) \
    X(CreateTexture) \
    X(CreateWindow) \
    X(Delay) \
    X(DestroyRenderer) \
    X(DestroyTexture) \
    X(DestroyWindow) \
    X(FillRect) \
    X(FreeSurface) \
    X(GL_GetProcAddress) \
    X(GetCurrentVideoDriver) \
    X(GetError) \
    X(GetRendererInfo) \
    X(GetRendererOutputSize) \
    X(GetWindowFlags) \
    X(GetWindowSurface) \
    X(GetWindowWMInfo) \
    X(InitSubSystem) \
    X(LoadFunction) \
    X(LoadObject) \
    X(LockSurface) \
    X(MapRGB) \
    X(OpenAudioDevice) \
    X(PauseAudioDevice) \
    X(PollEvent) \
    X(QuitSubSystem) \
    X(RenderClear) \
    X(RenderCopy) \
    X(RenderPresent) \
    X(SetHint) \
    X(SetRenderDrawColor) \
    X(SetWindowFullscreen) \
    X(SetWindowMinimumSize) \
    X(SetWindowTitle) \
    X(StartTextInput) \
    X(UnloadObject) \
    X(UnlockSurface) \
    X(UpdateTexture) \
    X(UpdateWindowSurfaceRects) \
    X(UpperBlit) \
    X(WaitEventTimeout)
// clang-format on

struct Sdl_calls {
#define X(name) decltype(&SDL_##name) name = nullptr;
    SDL_CALLS(X)
#undef X
};

// Loads the library and resolves every function of Sdl_calls, once for the
// process: later calls give the first answer. Null when it cannot, with
// `why`: the library and the dynamic loader's reason, or the function the
// library lacks.
const Sdl_calls* sdl_calls(std::string& why);
// True for the first caller after a failed load or resolve, so one line
// says it for the window and the sound together.
bool sdl_library_first_to_tell();
// The file loaded in place of libSDL2-2.0.so.0; for tests, before the first load.
void sdl_library_set_name(const char* file);
