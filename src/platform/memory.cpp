#include "platform/memory.hpp"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/backend.hpp"
#include "platform/signals.hpp"

namespace {

std::atomic<sigjmp_buf*> opening{nullptr};  // the main thread's way back, while it opens

bool on_main_thread() { return gettid() == getpid(); }

void on_failed_new() { out_of_memory(); }

}  // namespace

// Two arenas at most: each thread of a library's pool would otherwise reserve
// one of 64 MiB of address space for itself, and under a limit (ulimit -v)
// those, not the memory used, leave no room for the threads' stacks.
void memory_start() {
    std::set_new_handler(on_failed_new);
    mallopt(M_ARENA_MAX, 2);
}

void out_of_memory() {
    if (on_main_thread())
        if (sigjmp_buf* at = opening.exchange(nullptr)) siglongjmp(*at, 1);
    claim_the_way_out();
    backend_restore();
    static const char line[] = "lsqfit: out of memory\n";
    (void)!write(STDERR_FILENO, line, sizeof line - 1);
    _exit(1);
}

void out_of_memory_returns_to(sigjmp_buf* at) { opening = at; }

// The C library's allocator, watched: whoever calls it (libstdc++, GLib, zlib,
// SDL) never sees a null pointer for a request it could not meet. The
// sanitizers bring allocators of their own, which these would bypass.
#if !LSQFIT_SANITIZE
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* old, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

void* watched(void* p, std::size_t size) {
    if (!p && size > 0) out_of_memory();
    return p;
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept { return watched(__libc_malloc(size), size); }

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    return watched(__libc_calloc(count, size), count != 0 && size != 0 ? 1 : 0);
}

// A size of 0 frees and rightly gives null.
extern "C" void* realloc(void* old, std::size_t size) noexcept {
    return watched(__libc_realloc(old, size), size);
}

extern "C" void* reallocarray(void* old, std::size_t count, std::size_t size) noexcept {
    std::size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        out_of_memory();
    }
    return realloc(old, total);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept {
    return watched(__libc_memalign(alignment, size), size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (!p && size > 0) return ENOMEM;
    *out = p;
    return 0;
}

extern "C" void* valloc(std::size_t size) noexcept {
    return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

extern "C" void* pvalloc(std::size_t size) noexcept {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}
#endif
