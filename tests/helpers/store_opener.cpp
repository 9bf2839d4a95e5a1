// Opens the data folder given as its argument, as every start does (a document in the single-entry layout is
// moved into the record tables then), and says "loaded" when done. Killed at random moments by a test.
#include "store/store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("started\n");
    std::fflush(stdout);
    tolvik::AppStore store(QCoreApplication::arguments().at(1));
    store.load();
    std::printf("loaded\n");
    std::fflush(stdout);
}
