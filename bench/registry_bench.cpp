// The register file of a large training year: 12,000 participants in 24 sessions of 500, split into three files.
#include "dataset.h"

#include "formats/registry.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

struct Year {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;

    Year() {
        store = std::make_unique<AppStore>(dir.path(), [] { return DateTime{2026, 12, 15, 10, 0}; });
        store->load();
        bench::fillLargeOrganisation(*store, 12'000);
        store->setOrg(QStringLiteral("ООО «Северо-Западная ремонтно-строительная компания»"));
        // Sessions as a backup brings them: their results are already in the requirements.
        RecordBatch batch;
        const auto& people = store->employees();
        for (int s = 0; s < 24; ++s) {
            TrainingSession session;
            session.id = newId();
            session.date = DateTime::localDate(2026, 1 + s / 2, 10 + s % 2);
            session.program = s % 3 == 0 ? QStringLiteral("3") : s % 3 == 1 ? QStringLiteral("4") : QStringLiteral("9");
            session.protocolNumber = QString::number(s + 1) + QStringLiteral("/2026");
            for (int p = 0; p < 500; ++p) {
                const Employee& e = *people[size_t(s * 500 + p)];
                session.participants.push_back(SessionParticipant{e.id, e.name, e.position, p % 17 != 0, {}, {}, {}});
            }
            batch.sessions.push_back(std::move(session));
        }
        store->saveImported(batch);
    }
};

void RegistryFile12k(benchmark::State& state) {
    static Year year;
    QTemporaryDir out;
    int files = 0;
    size_t records = 0;
    for (auto _ : state) {
        std::vector<RegistryRecord> list = registryRecords(*year.store, std::nullopt, std::nullopt);
        // The organisation's ИНН is not kept by the store yet; the file needs one.
        for (RegistryRecord& r : list)
            r.employer.inn = r.trainer.inn = QStringLiteral("7707083893");
        records = list.size();
        files = int(writeRegistry(list, out.filePath(QStringLiteral("reg.xml"))).paths.size());
    }
    state.counters["records"] = double(records);
    state.counters["files"] = files;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}
BENCHMARK(RegistryFile12k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
