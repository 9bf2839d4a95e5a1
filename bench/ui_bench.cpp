// The screens at the scale of a large organisation (10,000 employees, 60,000 requirements), offscreen:
// building the shell and painting the home screen, switching its filter, and the employees list with its search.
#include "dataset.h"

#include "ui/lirva_app.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/matrix_page.h"
#include "ui/shell.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

struct Large {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<AppContext> ctx;

    Large() {
        store = std::make_unique<AppStore>(dir.path());
        store->load();
        bench::fillLargeOrganisation(*store);
        store->completeOnboarding();
        ctx.reset(new AppContext{*store, {}, {}, {}, {}});
    }
    static Large& get() {
        static Large large;
        return large;
    }
};

// From nothing to the first painted frame of the shell on "Сроки".
void ShellFirstPaint(benchmark::State& state) {
    Large& large = Large::get();
    for (auto _ : state) {
        LirvaApp root(*large.ctx, nullptr);
        root.resize(1280, 720);
        root.show();
        const QPixmap frame = root.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}

// A click on a chip: new moment, statuses, the shown list, and the repaint of the visible cards.
void HomeFilterSwitch(benchmark::State& state) {
    Large& large = Large::get();
    LirvaApp root(*large.ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    HomePage* home = root.shell()->home();
    int i = 0;
    for (auto _ : state) {
        home->setFilter(++i % 2 ? HomePage::Filter::soon : HomePage::Filter::all);
        const QPixmap frame = home->list()->viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// A store notification while "Сроки" is shown (after any edit): the home list and the employees list redraw.
void RedrawAfterStoreChange(benchmark::State& state) {
    Large& large = Large::get();
    LirvaApp root(*large.ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    for (auto _ : state) {
        emit large.store->changed(StoreChange{StoreChange::everything, true, {}, {}});
        const QPixmap frame = root.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// Scrolling the home list by a page and painting it.
void HomeScrollPage(benchmark::State& state) {
    Large& large = Large::get();
    LirvaApp root(*large.ctx, nullptr);
    root.resize(1280, 720);
    root.show();
    QListView* list = root.shell()->home()->list();
    int step = 0;
    for (auto _ : state) {
        list->verticalScrollBar()->setValue((++step * 500) % list->verticalScrollBar()->maximum());
        const QPixmap frame = list->viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// The large organisation's people spread over 24 departments with personnel numbers, once, for the list's search.
void giveDepartments(AppStore& store) {
    if (!store.employees().empty() && !store.employees().front()->department.isEmpty())
        return;
    RecordBatch batch;
    int n = 0;
    for (const EmployeePtr& e : store.employees()) {
        Employee copy = *e;
        copy.department = QStringLiteral("Участок № %1").arg(n % 24 + 1);
        copy.personnelNumber = QString::number(10000 + n++);
        batch.employees.push_back(std::move(copy));
    }
    store.saveImported(batch);
}

// One keystroke in the employees list's search box: the search over name, position, department and personnel
// number of 10,000 people, the shown rows, and the repaint of the visible cards. Typing a surname and taking it
// back again, so that every step both narrows and widens the list.
void EmployeeSearchKeystroke(benchmark::State& state) {
    Large& large = Large::get();
    giveDepartments(*large.store);
    EmployeesPage page(*large.ctx, nullptr);
    page.resize(1280, 720);
    page.show();
    const QString surname = QStringLiteral("иванова");
    int step = 0;
    double shown = 0;
    for (auto _ : state) {
        const int at = step++ % (2 * int(surname.size()));
        const int length = at < surname.size() ? at + 1 : 2 * int(surname.size()) - at - 1;
        page.search()->setText(surname.left(length));
        const QPixmap frame = page.list()->viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        shown += page.list()->model()->rowCount();
    }
    state.counters["rowsShown"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
}

// Choosing a department (and «все» again) in the employees list.
void EmployeeDepartmentSwitch(benchmark::State& state) {
    Large& large = Large::get();
    giveDepartments(*large.store);
    EmployeesPage page(*large.ctx, nullptr);
    page.resize(1280, 720);
    page.show();
    int step = 0;
    for (auto _ : state) {
        page.departmentFilter()->setCurrentIndex(++step % 2 ? 5 : 0);
        const QPixmap frame = page.list()->viewport()->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// The matrix at 10,000 employees with twelve kinds of requirement each (120,000 requirements): the catalogue's
// kinds and, to make twelve, requirements of the users' own.
struct MatrixOrganisation {
    QTemporaryDir dir;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<AppContext> ctx;

    MatrixOrganisation() {
        store = std::make_unique<AppStore>(dir.path(), [] { return DateTime{2026, 12, 15, 10, 30}; });
        store->load();
        std::vector<std::pair<QString, QString>> kinds;
        for (const Preset& p : presets())
            if (p.kind != u"custom")
                kinds.emplace_back(p.kind, p.title);
        for (int k = 0; kinds.size() < 12; ++k)
            kinds.emplace_back(u"custom"_s, u"Допуск к работам №"_s + QString::number(k + 1));
        std::vector<Employee> employees;
        std::vector<ControlItem> items;
        for (int n = 0; n < 10'000; ++n) {
            Employee& e = employees.emplace_back();
            e.id = newId();
            e.name = u"Сотрудник "_s + QString::number(n);
            e.position = u"Слесарь"_s;
            for (size_t k = 0; k < kinds.size(); ++k) {
                ControlItem& i = items.emplace_back();
                i.id = newId();
                i.employeeId = e.id;
                i.kind = kinds[k].first;
                i.title = kinds[k].second;
                i.passedAt = addMonths(DateTime{2026, 1, 1 + int((n + k) % 28)}, -int((n * 7 + k) % 24));
                i.periodMonths = 12;
            }
        }
        store->replaceAll(std::move(employees), std::move(items), {}, QString());
        ctx.reset(new AppContext{*store, {}, {}, {}, {}});
    }
    static MatrixOrganisation& get() {
        static MatrixOrganisation large;
        return large;
    }
};

// The rows and cells alone.
void MatrixBuild10kx12(benchmark::State& state) {
    MatrixOrganisation& large = MatrixOrganisation::get();
    for (auto _ : state) {
        const Matrix m = Matrix::build(*large.store, large.store->now());
        if (m.rows.size() != 10'000 || m.columns.size() != 12)
            state.SkipWithError("unexpected matrix");
        benchmark::DoNotOptimize(m.rows.data());
    }
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}

// From nothing to the painted screen, 1280 × 720.
void MatrixScreenFirstPaint(benchmark::State& state) {
    MatrixOrganisation& large = MatrixOrganisation::get();
    for (auto _ : state) {
        MatrixPage page(*large.ctx, nullptr);
        page.resize(1280, 720);
        page.show();
        const QPixmap frame = page.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    state.counters["peakMiB"] = bench::peakMemoryMiB();
}

// A click on a kind's header: the 10,000 rows sorted by that due date (each time the other way), and the repaint.
void MatrixSortByKind(benchmark::State& state) {
    MatrixOrganisation& large = MatrixOrganisation::get();
    MatrixPage page(*large.ctx, nullptr);
    page.resize(1280, 720);
    page.show();
    Qt::SortOrder order = Qt::AscendingOrder;
    int column = 2;
    for (auto _ : state) {
        page.table()->sortByColumn(column, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        column = column == 13 ? 2 : column + 1;
        const QPixmap frame = page.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

// A choice in the status filter: the matrix rebuilt for the rows of that status, and the repaint.
void MatrixFilterSwitch(benchmark::State& state) {
    MatrixOrganisation& large = MatrixOrganisation::get();
    MatrixPage page(*large.ctx, nullptr);
    page.resize(1280, 720);
    page.show();
    auto* status = page.findChild<QComboBox*>(QStringLiteral("matrixStatus"));
    int choice = 0;
    for (auto _ : state) {
        choice = (choice + 1) % status->count();
        status->setCurrentIndex(choice);
        emit status->activated(choice);
        const QPixmap frame = page.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

BENCHMARK(MatrixBuild10kx12)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MatrixScreenFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MatrixSortByKind)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(MatrixFilterSwitch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ShellFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(HomeFilterSwitch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RedrawAfterStoreChange)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(HomeScrollPage)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(EmployeeSearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(EmployeeDepartmentSwitch)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyTheme(app);
    return bench::runBenchmarks(argc, argv);
}
