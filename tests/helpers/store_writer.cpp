// Saves in a loop until killed: employee n is named "n" and has one requirement titled "n", both written by one
// operation, so a reader can tell a whole state from a half one. Prints each count once it is saved.
#include "store/store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt's own arguments: on Windows argv is in the ANSI code page, which cannot hold every folder name.
    tolvik::AppStore store(QCoreApplication::arguments().at(1));
    store.load();
    for (int n = int(store.employees().size());; ++n) {
        // A little bulk so that writes take long enough to be interrupted in the middle.
        tolvik::RecordBatch batch;
        batch.employees.push_back(
            tolvik::Employee{tolvik::newId(), QString::number(n), QString(2000, QLatin1Char('x')), QString()});
        tolvik::ControlItem item;
        item.id = tolvik::newId();
        item.employeeId = batch.employees.back().id;
        item.title = QString::number(n);
        batch.items.push_back(item);
        store.saveImported(batch);
        std::printf("%d\n", n + 1);
        std::fflush(stdout);
    }
}
