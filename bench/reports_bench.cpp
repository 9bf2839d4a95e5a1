// The printable reports at the scale of a large organisation: 10,000 employees, 60,000 requirements.
// Peak memory is the process's high-water mark, so run one benchmark per process to read it (see README.md).
#include "dataset.h"

#include "reports/admission.h"
#include "reports/journal_pdf.h"
#include "reports/plan.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

const DateTime kNow{2026, 12, 15, 10, 0};

struct Large {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    double baseMiB = 0;

    Large() {
        store = std::make_unique<AppStore>(dir.path(), [] { return kNow; });
        store->load();
        bench::fillLargeOrganisation(*store);
        store->setOrg(QStringLiteral("ООО «Северо-Западная ремонтно-строительная компания»"));
        baseMiB = bench::peakMemoryMiB();
    }
    static Large& get() {
        static Large large;
        return large;
    }
};

template <class Build> void runReport(benchmark::State& state, Build build) {
    Large& large = Large::get();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = build(*large.store);
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["items"] = double(large.store->items().size());
    state.counters["pdfMB"] = double(bytes) / 1e6;
    state.counters["storeMiB"] = large.baseMiB;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}

void JournalPdf60k(benchmark::State& state) {
    runReport(state, [](const AppStore& s) { return JournalPdf::pdfBytes(s, kNow); });
}
BENCHMARK(JournalPdf60k)->Unit(benchmark::kMillisecond)->Iterations(3);

void AdmissionPdf10k(benchmark::State& state) {
    runReport(state, [](const AppStore& s) { return Admission::pdfBytes(s, kNow); });
}
BENCHMARK(AdmissionPdf10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void PlanPdf(benchmark::State& state) {
    runReport(state, [](const AppStore& s) { return Plan::pdfBytes(s, kNow); });
}
BENCHMARK(PlanPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// The row computations alone.
void AdmissionRows10k(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(Admission::rows(store, kNow).size());
}
BENCHMARK(AdmissionRows10k)->Unit(benchmark::kMillisecond);

void PlanGroups(benchmark::State& state) {
    const AppStore& store = *Large::get().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(Plan::groups(store, kNow).size());
}
BENCHMARK(PlanGroups)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
