// Included ahead of every source of the page, and only there: what the
// WebAssembly toolchain lacks, given without changing the program's sources.
#pragma once

#include <bit>

// An older libc++ has the builtin but not the library template; the
// conversion is the same bit copy either way.
#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
