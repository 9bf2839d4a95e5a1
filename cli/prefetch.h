#pragma once

// A hint to bring memory into the cache before it is read.

namespace tolvik::cli {

inline void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

} // namespace tolvik::cli
