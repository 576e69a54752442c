// Libraries opened when they are first needed (SDL2, libchafa), so that the
// program starts fast and its text stages run where they are missing.
#pragma once

#include <cstddef>

// A function the library must have, and the pointer that receives it.
struct LibrarySymbol {
    const char* name;
    void* slot;  // the address of a function pointer
};

// Opens the library soname (named what in messages) and fills every slot.
// On failure nothing is kept open, and message says why.
bool open_library(const char* soname, const char* what, const LibrarySymbol* symbols,
                  std::size_t count, char* message, std::size_t size);

// A library's functions listed once, as LIST(X) with X(function) for each:
// LAZY_LIBRARY(Name, LIST, soname, what) declares a struct Name with a
// pointer named after each function, and its load(message, size), which
// opens the library the first time and tells whether it is there.
#define LAZY_LIBRARY_POINTER(f) decltype(&::f) f = nullptr;
#define LAZY_LIBRARY_SYMBOL(f) LibrarySymbol{#f, &f},
#define LAZY_LIBRARY(Name, LIST, soname, what)                                             \
    struct Name {                                                                          \
        LIST(LAZY_LIBRARY_POINTER)                                                         \
        bool loaded = false;                                                               \
        bool load(char* message, std::size_t size) {                                       \
            if (loaded) return true;                                                       \
            const LibrarySymbol symbols[] = {LIST(LAZY_LIBRARY_SYMBOL)};                   \
            loaded = open_library(soname, what, symbols, sizeof symbols / sizeof *symbols, \
                                  message, size);                                          \
            return loaded;                                                                 \
        }                                                                                  \
    }
