#include "platform/dynamic_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The loader's word for a library it had no room to map: the bare "failed to
// map segment" (a file it may not map has the reason after it), or ENOMEM's.
bool for_want_of_memory(const char* why) {
    static const char unmapped[] = "failed to map segment from shared object";
    const std::size_t length = std::strlen(why), tail = sizeof unmapped - 1;
    return std::strstr(why, std::strerror(ENOMEM)) ||
           (length >= tail && std::strcmp(why + length - tail, unmapped) == 0);
}

}  // namespace

bool open_library(const char* soname, const char* what, const LibrarySymbol* symbols,
                  std::size_t count, char* message, std::size_t size) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        if (for_want_of_memory(why))
            std::snprintf(message, size, "cannot load %s: out of memory", what);
        else
            std::snprintf(message, size, "cannot load %s: %s", what, why);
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
