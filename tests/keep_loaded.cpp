// Linked into every program of the sanitized build (PACK_SANITIZE): dlclose
// leaves the library loaded. LeakSanitizer names the library of each
// allocation only at the end of the process, and the leak suppressions
// (tests/lsan_suppressions.txt) go by that name; a library SDL or the GL
// driver loaded and closed again would be an unknown module by then, its
// leaks neither named nor suppressible.
extern "C" int dlclose(void*) { return 0; }
