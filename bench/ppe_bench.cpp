// Protective equipment at the scale of the large organisation (10,000 people): an issue to 1,000 people in one step
// (one transaction, with the «Выдача СИЗ» requirement of each), and a year's purchase list over everybody with a
// norm of eight items.
#include "dataset.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

const PpeKind kKinds[8] = {PpeKind::clothing, PpeKind::clothing, PpeKind::footwear,    PpeKind::head,
                           PpeKind::hands,    PpeKind::eyesFace, PpeKind::respiratory, PpeKind::dermatological};

// The large organisation with a norm of eight items for every position, sizes on everybody, and every item issued
// to every other person a few months ago.
AppStore& equipped() {
    static QTemporaryDir dir;
    static AppStore* store = [] {
        auto* s = new AppStore(dir.path());
        s->load();
        bench::fillLargeOrganisation(*s);
        QSet<QString> positions;
        for (const EmployeePtr& e : s->employees())
            positions.insert(e->position.trimmed().toCaseFolded());
        std::vector<PpeNormSet> norms;
        for (const EmployeePtr& e : s->employees()) {
            if (!positions.remove(e->position.trimmed().toCaseFolded()))
                continue;
            PpeNormSet set{{}, e->position, {}, {}};
            for (int k = 0; k < 8; ++k)
                set.items.push_back(PpeNormItem{u"Средство № %1"_s.arg(k + 1), u"п. 5"_s, kKinds[k],
                                                k == 4 ? u"пар"_s : u"шт."_s, k == 4 ? 12 : 1, k == 3 ? 0 : 6 * (1 + k % 4)});
            norms.push_back(std::move(set));
        }
        s->importPpeNorms(norms);
        RecordBatch sized;
        for (const EmployeePtr& e : s->employees()) {
            Employee copy = *e;
            copy.height = u"170-176"_s;
            copy.clothingSize = QString::number(44 + 2 * (e->name.size() % 8));
            copy.shoeSize = QString::number(38 + e->name.size() % 8);
            copy.gloveSize = QString::number(7 + e->name.size() % 4);
            sized.employees.push_back(std::move(copy));
        }
        s->saveImported(sized);
        std::vector<PpeIssue> issues;
        const DateTime today = DateTime::currentLocal();
        for (size_t n = 0; n < s->employees().size(); n += 2) {
            const EmployeePtr& e = s->employees()[n];
            for (const PpeNormItem& item : s->ppeNormOf(*e)->items) {
                PpeIssue i;
                i.employeeId = e->id;
                i.item = item.name;
                i.kind = item.kind;
                i.unit = item.unit;
                i.quantity = item.quantity;
                i.periodMonths = item.periodMonths;
                i.issuedAt = addMonths(today, -int(n % 11) - 1);
                issues.push_back(std::move(i));
            }
        }
        s->issuePpe(issues);
        return s;
    }();
    return *store;
}

// One step of the issue dialog: a suit to 1,000 people, stored with their requirements in one write.
void IssueToThousandPeople(benchmark::State& state) {
    AppStore& store = equipped();
    const DateTime today = DateTime::currentLocal().atMidnight();
    size_t from = 1;
    for (auto _ : state) {
        std::vector<PpeIssue> issues;
        issues.reserve(1000);
        for (size_t n = 0; n < 1000; ++n) {
            PpeIssue i;
            i.employeeId = store.employees()[(from + 2 * n) % store.employees().size()]->id;
            i.item = u"Средство № 1"_s;
            i.periodMonths = 6;
            i.issuedAt = today;
            issues.push_back(std::move(i));
        }
        from += 2000;
        benchmark::DoNotOptimize(store.issuePpe(issues));
    }
    state.counters["issues"] = double(store.ppeIssues().size());
    state.counters["peak MiB"] = bench::peakMemoryMiB();
}
BENCHMARK(IssueToThousandPeople)->Unit(benchmark::kMillisecond)->Iterations(5);

// «Что закупить» for the coming year over 10,000 people with eight items each.
void NeedForAYear(benchmark::State& state) {
    const AppStore& store = equipped();
    const DateTime from = DateTime::currentLocal().atMidnight();
    const DateTime to = addMonths(from, 12);
    size_t lines = 0;
    for (auto _ : state) {
        const auto need = store.ppeNeed(from, to);
        lines = need.size();
        benchmark::DoNotOptimize(need.data());
    }
    state.counters["lines"] = double(lines);
    state.counters["people"] = double(store.employees().size());
    state.counters["issues"] = double(store.ppeIssues().size());
}
BENCHMARK(NeedForAYear)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
