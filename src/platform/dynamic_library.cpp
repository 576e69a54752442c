#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

bool open_library(const char* soname, const char* what, const LibrarySymbol* symbols,
                  std::size_t count, char* message, std::size_t size) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::snprintf(message, size, "cannot load %s: %s", what, dlerror());
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        void* symbol = dlsym(library, symbols[i].name);
        if (!symbol) {
            std::snprintf(message, size, "%s has no %s", what, symbols[i].name);
            dlclose(library);
            return false;
        }
        std::memcpy(symbols[i].slot, &symbol, sizeof symbol);  // an object pointer to a function's
    }
    return true;
}
