// Saves in a loop until killed: employee n is named "n" and the organisation name always equals the count,
// so a reader can tell a whole state from a mix. Prints each count once it is saved.
#include "core/store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt's own arguments: on Windows argv is in the ANSI code page, which cannot hold every folder name.
    tolvik::AppStore store(QCoreApplication::arguments().at(1));
    store.load();
    for (int n = int(store.employees.size());; ++n) {
        store.employees.push_back(std::make_shared<tolvik::Employee>(
            tolvik::Employee{tolvik::newId(), QString::number(n), QString(), QString()}));
        store.org = QString::number(n + 1);
        // A little bulk so that writes take long enough to be interrupted in the middle.
        store.employees.back()->position = QString(2000, QLatin1Char('x'));
        store.saveImported();
        std::printf("%d\n", n + 1);
        std::fflush(stdout);
    }
}
