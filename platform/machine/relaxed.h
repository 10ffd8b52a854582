// Relaxed atomic loads and stores of plain bytes of the shared block, for
// words that another process (or the page's input) may change meanwhile.
// The compiler's builtins, so every standard library of ours has them
// (std::atomic_ref is missing from some).
#pragma once

template <class T>
inline T relaxed_load(const T* p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

template <class T>
inline void relaxed_store(T* p, T value)
{
    __atomic_store_n(p, value, __ATOMIC_RELAXED);
}
