#pragma once

#include "domain/errors.h"
#include "store/record_file.h"
#include "store/store.h"
#include "support/memory_record_file.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tolvik::fuzz {

// RecordFile held in memory: a fuzzed document goes in without a file, and saves cost nothing.
using MemoryRecordFile = test::MemoryRecordFile;

// A data folder of this process, for the lock file and documents kept aside.
inline QString dataDir() {
    static const QString dir =
        QDir::temp().filePath(QStringLiteral("tolvik-fuzz-%1").arg(QCoreApplication::applicationPid()));
    return dir;
}

inline const DateTime kNow{2025, 3, 7, 12, 0, 0};

// A failed check: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                             \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

} // namespace tolvik::fuzz
