#include "platform/heap.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ where glibc is the C library

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tolvik {

void preferLargeHeapPages() {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    // Blocks up to 32 MiB come from the heap rather than from a mapping of their own each; the heap's first growth
    // reserves 1 GiB at once (address space only, until touched: a store of 100,000 people fills some 350 MiB),
    // later ones 256 MiB; freed memory stays for reuse instead of going back to the system and being faulted in
    // again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* volatile block = std::malloc(kLargePage); // volatile: the pair must not be optimised away
    std::free(block);
    const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, 256 << 20);
    const std::uintptr_t from = (before + kLargePage - 1) & ~(kLargePage - 1);
    if (after > from)
        madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE); // only advice: failure is harmless
#endif
}

} // namespace tolvik
