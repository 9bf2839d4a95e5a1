/*
 * Generates a synthetic organisation for the benchmarks, runs them and reads the process's memory
 * peak. People, requirements and change records are built in three vectors, linked by ids, and
 * reach the store in a single call at the end. The random choices come from one seeded generator,
 * so adding, removing or reordering a draw changes all the data after it.
 */
#include "dataset.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <random>

using namespace Qt::StringLiterals;

namespace tolvik::bench {

void fillLargeOrganisation(AppStore& store, int count) {
    std::mt19937 random(42);
    const QStringList surnames = {u"Иванов"_s, u"Петров"_s,   u"Сидоров"_s, u"Кузнецов"_s, u"Смирнов"_s,
                                  u"Попов"_s,  u"Васильев"_s, u"Соколов"_s, u"Михайлов"_s, u"Новиков"_s};
    const QStringList names = {u"Иван Иванович"_s, u"Пётр Алексеевич"_s, u"Сергей Николаевич"_s, u"Андрей Викторович"_s,
                               u"Алексей Павлович"_s};
    const QStringList positions = {u"Слесарь-ремонтник"_s,
                                   u"Водитель погрузчика"_s,
                                   u"Электромонтёр"_s,
                                   u"Менеджер по продажам"_s,
                                   u"Кладовщик"_s,
                                   u"Сварщик"_s,
                                   u"Повар"_s};
    const QStringList classes = {QString(), u"2"_s, u"3.1"_s, u"3.2"_s};
    const QStringList notes = {QString(), QString(), u"Направление выдано, клиника «Здоровье», каб. 12"_s,
                               u"Пройдено в учебном центре, удостоверение № 1234"_s};
    const auto& catalogue = presets();
    std::vector<Employee> employees;
    std::vector<ControlItem> items;
    std::vector<ChangeRecord> changes;
    employees.reserve(size_t(count));
    items.reserve(size_t(count) * 6);
    for (int n = 0; n < count; ++n) {
        Employee& e = employees.emplace_back();
        e.id = newId();
        // The number makes each name unique, as surname and first name repeat after 50 people. For
        // n = 123 the indexes are 3 and 12 % 5 = 2.
        e.name = surnames[n % surnames.size()] + u' ' + names[(n / 10) % names.size()] + u' ' + QString::number(n);
        e.position = positions[random() % positions.size()];
        e.workClass = classes[random() % classes.size()];
        for (int k = 0; k < 6; ++k) {
            // Picks entry k or k + 1, so the catalogue needs at least 7 entries. Neighbouring
            // steps can meet: k = 0 with 1 and k = 1 with 0 both take entry 1.
            const Preset& p = catalogue[size_t(k + random() % 2)];
            ControlItem& i = items.emplace_back();
            i.id = newId();
            i.employeeId = e.id;
            i.kind = p.kind;
            i.title = p.title;
            // The cast comes before the minus because the generator's numbers are unsigned. Going
            // back 0 to 47 months from December 2026 reaches January 2023.
            i.passedAt = addMonths(DateTime{2026, 12, 1}, -int(random() % 48));
            i.passedAt.day = 1 + int(random() % 28);
            i.periodMonths = p.defaultMonths;
            i.note = notes[random() % notes.size()];
            if (random() % 10 == 0)
                i.files = QStringList{u"скан заключения.pdf"_s};
        }
    }
    // Needs a count of at least 1, since the remainder by items.size() is undefined for an empty
    // list. It must also run before the vectors are moved away below.
    for (int n = 0; n < AppStore::kMaxChanges; ++n) {
        const ControlItem& i = items[size_t(random() % items.size())];
        changes.push_back(ChangeRecord{i.id, i.employeeId, DateTime{2026, 11, 30, 14, 3, 27, 123456},
                                       u"дата прохождения 15.03.2024 → 20.03.2025; периодичность 1 год → 2 года"_s});
    }
    store.replaceAll(std::move(employees), std::move(items), std::move(changes), QString());
}

// Initialize takes its own flags out of argv and lowers argc, hence the reference.
int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double peakMemoryMiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives the figure in units of 1,024 bytes: a line with 204800 kB yields 200 MiB.
    // The mark never falls during normal running, so it includes the set-up before a benchmark.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

} // namespace tolvik::bench
