#pragma once

#include <QtGlobal>

// The core is linked into each program directly, and into the application library. On Windows the screen tests
// use the library's copy, and must take the addresses of its signals from the library itself (an imported
// function's address, not the local jump to it, is what connecting a signal compares); everywhere else this is
// empty.
#if defined(TOLVIK_CORE_FROM_APP_LIBRARY)
#define TOLVIK_CORE_EXPORT Q_DECL_IMPORT
#else
#define TOLVIK_CORE_EXPORT
#endif
