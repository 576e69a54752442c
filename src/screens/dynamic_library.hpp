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
