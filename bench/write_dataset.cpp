// Writes the benchmarks' large organisation into a data folder, for looking at it or running the programs on it:
//   tolvik_write_dataset DATA_DIR [PEOPLE]   (10000 people unless told)
// The folder should be empty or new. The people's identifiers are new on every run; the rest is the same each time.
#include "dataset.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

using namespace tolvik;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = true;
    const int people = args.size() > 2 ? args[2].toInt(&ok) : 10'000;
    if (args.size() < 2 || args.size() > 3 || !ok || people < 1) {
        std::fprintf(stderr, "usage: tolvik_write_dataset DATA_DIR [PEOPLE]\n");
        return 2;
    }
    try {
        AppStore store(args[1]);
        store.load();
        bench::fillLargeOrganisation(store, people);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvik_write_dataset: %s\n", e.what());
        return 1;
    }
    return 0;
}
