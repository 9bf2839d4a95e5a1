#pragma once

#include "store/store.h"

namespace tolvik::bench {

// Fills an empty store with a large organisation (one replaceAll, saved): `employees` people with six requirements each
// on average, realistic Russian texts and a full change log (about 14 MB stored for 10,000 people). Deterministic.
void fillLargeOrganisation(AppStore& store, int employees = 10'000);

// Google Benchmark's run of the benchmarks named on the command line, inside the caller's Qt application object.
int runBenchmarks(int& argc, char** argv);

// Peak resident memory of this process so far, in MiB (0 where the system does not tell).
double peakMemoryMiB();

} // namespace tolvik::bench
