// The briefing journals and the clinic's papers at the scale of a large organisation: a journal of 5,000 briefing
// rows and a year of referrals for 1,000 people. Run one benchmark per process to read the peak memory.
#include "dataset.h"

#include "reports/briefing_journal.h"
#include "reports/medical_papers.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;

namespace {

// One fixed moment is both the store's clock and the time given to the journal and list PDFs, so
// the results do not depend on the day of the run.
const DateTime kNow{2026, 12, 15, 10, 0};

// 1,000 people, each with a periodic examination due in 2026 and harmful factors; 5,000 workplace briefings: a
// primary one each and four repeat briefings, given to groups of 50.
struct Organisation1000 {
    // Declared before the store and so destroyed after it: the folder goes only once the store is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;

    Organisation1000() {
        store = std::make_unique<AppStore>(dir.path(), [] { return kNow; });
        store->load();
        RecordBatch batch;
        for (int n = 0; n < 1000; ++n) {
            Employee e{newId(),
                       QStringLiteral("Сотрудникова%1 Анна Петровна").arg(n),
                       n % 3 ? QStringLiteral("Слесарь-ремонтник") : QStringLiteral("Электрогазосварщик"),
                       {}};
            e.department = QStringLiteral("Цех № %1").arg(n % 12 + 1);
            // The remainder by 28 keeps the day between 1 and 28, valid in every month: n = 999
            // gives year 1999, month 4, day 20.
            e.birthDate = DateTime::localDate(1960 + n % 40, n % 12 + 1, n % 28 + 1);
            e.sex = n % 2 ? QStringLiteral("м") : QStringLiteral("ж");
            e.harmfulFactors = QStringLiteral("4.2.5, 11.1, 1.2.%1").arg(n % 40);
            ControlItem exam;
            exam.id = newId();
            exam.employeeId = e.id;
            exam.kind = QStringLiteral("medosmotr");
            exam.title = QStringLiteral("Периодический медосмотр");
            // Passed in 2025 with a period of 12 months, each examination falls due within 2026,
            // the range the medical benchmarks ask for. For n = 13 that is month 2, day 14.
            exam.passedAt = DateTime::localDate(2025, n % 12 + 1, n % 28 + 1);
            exam.periodMonths = 12;
            batch.items.push_back(exam);
            // Moved last, after the examination has copied e.id.
            batch.employees.push_back(std::move(e));
        }
        store->saveImported(batch);
        const auto& people = store->employees();
        for (int round = 0; round < 5; ++round)
            for (size_t group = 0; group < people.size(); group += 50) {
                TrainingSession s;
                // Rounds 0 to 4 fall in months 1, 3, 5, 7 and 9, and the 20 groups on days 10 to
                // 29, so each of the 100 sessions has its own date, and all of them lie before
                // kNow.
                s.date = DateTime::localDate(2026, 1 + round * 2, 10 + int(group / 50));
                s.program = kBriefingProgram;
                s.briefingType = round == 0 ? QStringLiteral("primary") : QStringLiteral("repeat");
                s.instructorName = QStringLiteral("Орлова Анна Петровна");
                s.instructorPosition = QStringLiteral("мастер участка");
                s.instructions = QStringLiteral("ИОТ-01, ИОТ-07, ИОТ-12");
                if (round == 0) {
                    s.internshipShifts = 3;
                    s.internshipFrom = DateTime::localDate(2026, 1, 11);
                    s.internshipTo = DateTime::localDate(2026, 1, 13);
                }
                // The bound is not compared with people.size(), so the head count must stay a
                // multiple of 50; otherwise the last group would read past the end.
                for (size_t i = group; i < group + 50; ++i)
                    s.participants.push_back(SessionParticipant{people[i]->id, {}, {}, true, {}, {}, {}});
                store->addSession(s);
            }
    }
    // Built on the first call and then shared by the benchmarks of the process, which only read
    // it. They call it ahead of their timed loops, which keeps the set-up out of the times.
    static Organisation1000& get() {
        static Organisation1000 org;
        return org;
    }
};

void WorkplaceJournal5000(benchmark::State& state) {
    const AppStore& store = *Organisation1000::get().store;
    qsizetype bytes = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const BriefingJournal journal = briefingJournal(store, BriefingJournalKind::workplace);
        rows = journal.rows.size();
        // A new array on every pass, so the size taken below is that of one document and not a
        // running sum.
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        writeBriefingJournalPdf(journal, kNow, buffer);
        bytes = pdf.size();
    }
    state.counters["rows"] = double(rows);
    state.counters["pdfMB"] = double(bytes) / 1e6;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}
BENCHMARK(WorkplaceJournal5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void Referrals1000(benchmark::State& state) {
    const AppStore& store = *Organisation1000::get().store;
    qsizetype bytes = 0;
    size_t people = 0;
    for (auto _ : state) {
        // Selected anew on every pass, so the time covers choosing the people as well as drawing
        // their pages.
        const MedicalList list = medicalList(store, DateTime::localDate(2026, 1, 1), DateTime::localDate(2026, 12, 31));
        people = list.count();
        bytes = referralsPdf(list).size();
    }
    state.counters["people"] = double(people);
    state.counters["pdfMB"] = double(bytes) / 1e6;
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}
BENCHMARK(Referrals1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void MedicalList1000(benchmark::State& state) {
    const AppStore& store = *Organisation1000::get().store;
    for (auto _ : state) {
        const MedicalList list = medicalList(store, DateTime::localDate(2026, 1, 1), DateTime::localDate(2026, 12, 31));
        benchmark::DoNotOptimize(medicalListPdf(list, kNow).size());
    }
}
BENCHMARK(MedicalList1000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be
    // set first. A value chosen by the caller is kept; unset and empty both become offscreen,
    // which needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
