// Every thread, whoever starts it (libchafa's pool, SDL), runs with a fault
// stack of its own, so that a fault there, its stack overflowing included,
// still reaches the run-time error stop and puts the terminal back. The stack
// is mapped before the thread is made; the routine and its argument travel
// at its low end, copied out before the stack is put in force.

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>

#include "platform/memory.hpp"
#include "platform/signals.hpp"

namespace {

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

// The fault stack in force while the thread runs, the one it replaced (a
// sanitizer's) back at its end, however it ends: the unwinding of
// pthread_exit runs this too.
class ThreadFaultStack {
   public:
    explicit ThreadFaultStack(void* stack) : stack_(stack) {
        in_force_ = use_fault_stack(static_cast<char*>(stack), fault_stack_size, &previous_);
    }
    ~ThreadFaultStack() {
        if (in_force_) sigaltstack(&previous_, nullptr);
        munmap(stack_, fault_stack_size);
    }
    ThreadFaultStack(const ThreadFaultStack&) = delete;
    ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

   private:
    void* stack_;
    stack_t previous_{};
    bool in_force_ = false;
};

void* with_fault_stack(void* stack) {
    const ThreadStart start = *static_cast<ThreadStart*>(stack);
    const ThreadFaultStack in_force(stack);
    return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateThread next_create() {
    static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

// EAGAIN is no room for the thread's stack, or a limit on the number of
// threads (ulimit -u), which is no want of memory: then a stack of that size
// can still be mapped.
bool no_room_for_a_stack(const pthread_attr_t* attributes) {
    std::size_t size = 0;
    pthread_attr_t defaults;
    if (attributes) {
        pthread_attr_getstacksize(attributes, &size);
    } else if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &size);
        pthread_attr_destroy(&defaults);
    }
    void* probe = mmap(nullptr, size > 0 ? size : fault_stack_size, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return true;
    munmap(probe, size > 0 ? size : fault_stack_size);
    return false;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
    void* stack =
        mmap(nullptr, fault_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) out_of_memory();
    *static_cast<ThreadStart*>(stack) = ThreadStart{routine, argument};
    const int result = next_create()(thread, attributes, with_fault_stack, stack);
    if (result != 0) {
        munmap(stack, fault_stack_size);
        if (result == EAGAIN && no_room_for_a_stack(attributes)) out_of_memory();
    }
    return result;
}

void thread_fault_stacks_start() { next_create(); }
