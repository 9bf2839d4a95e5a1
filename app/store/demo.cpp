// The demonstration data a new user may start with.

#include "store/store.h"

#include "domain/models.h"

using namespace Qt::StringLiterals;

namespace tolvik {

void AppStore::seedDemo() {
    // A store that already holds an employee is left untouched, so the samples never mix with
    // existing staff.
    if (!m_employees.empty())
        return;
    const DateTime now = m_clock();
    struct Person {
        const char16_t* name;
        const char16_t* position;
    };
    const Person people[] = {{u"Иванов Иван Иванович", u"Слесарь"},
                             {u"Петрова Анна Сергеевна", u"Менеджер"},
                             {u"Сидоров Пётр Алексеевич", u"Водитель"}};
    RecordBatch batch;
    for (const auto& p : people)
        batch.employees.push_back(Employee{newId(), QString::fromUtf16(p.name), QString::fromUtf16(p.position), {}});
    struct Demo {
        int person;
        const char* kind;
        int monthsAgo;
        int period;
    };
    // `person` is an index into `people`, and so into `batch.employees`, which is filled in the
    // same order. The month pairs set how near each term is to its end: 35 of 36 leaves one month,
    // 12 of 12 leaves none.
    const Demo demo[] = {
        {0, "medosmotr", 12, 12}, {0, "ot_training", 35, 36}, {1, "ot_instr_workplace", 5, 6}, {2, "siz", 11, 12}};
    for (const auto& d : demo) {
        ControlItem item;
        item.id = newId();
        // Ids are given when the employees are built, so items can refer to them before anything
        // is saved.
        item.employeeId = batch.employees[size_t(d.person)].id;
        item.kind = QString::fromLatin1(d.kind);
        item.title = presetByKind(item.kind).title;
        item.passedAt = addMonths(now, -d.monthsAgo);
        item.periodMonths = d.period;
        batch.items.push_back(std::move(item));
    }
    saveImported(batch);
}

} // namespace tolvik
