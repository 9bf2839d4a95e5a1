#pragma once

namespace tolvik {

// Asks the system to back the first few hundred megabytes of the heap with large (2 MiB) pages. Loading the
// store builds tens of thousands of small records; with 4 KiB pages every first touch of a page is a page fault,
// and in a fresh process those faults cost as much as the work itself (on a virtual machine far more). Linux
// with glibc only; elsewhere, and under a sanitizer's own allocator, it does nothing. Call it early, before the
// data is loaded: it covers the main heap, not the arenas that threads started earlier may have made.
void preferLargeHeapPages();

} // namespace tolvik
