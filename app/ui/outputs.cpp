#include "ui/outputs.h"

#include "core/errors.h"
#include "core/store.h"
#include "reports/admission.h"
#include "reports/calendar.h"
#include "reports/export.h"
#include "reports/journal_pdf.h"
#include "reports/plan.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/widgets/toast.h"

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

SaveBytes saver(AppContext& ctx) {
    if (!ctx.platform.folders || !ctx.platform.share)
        throw IoError(u"Сохранение файлов недоступно."_s);
    return saveBytesWith(*ctx.platform.folders, *ctx.platform.share);
}

// Runs one export; the success text is made from the file name, a failure shows `failure` (or, when it is a
// prefix, the prefix and the error's text).
void run(QWidget* anchor, const std::function<QString()>& make, const std::function<QString(const QString&)>& success,
         const QString& failure, bool failureIsPrefix) {
    QString message;
    try {
        message = success(make());
    } catch (const Error& e) {
        message = failureIsPrefix ? failure + e.message() : failure;
    } catch (const std::exception& e) {
        message = failureIsPrefix ? failure + QString::fromLocal8Bit(e.what()) : failure;
    }
    showToast(anchor, message);
}

} // namespace

void exportOutput(QWidget* anchor, AppContext& ctx, HomeOutput output) {
    AppStore& store = ctx.store;
    switch (output) {
    case HomeOutput::admission:
    case HomeOutput::plan:
        if (store.employees.empty()) {
            showToast(anchor, u"Сначала добавьте сотрудников."_s);
            return;
        }
        if (output == HomeOutput::admission)
            run(
                anchor, [&] { return Admission::exportPdf(store, saver(ctx)); },
                [](const QString& name) { return u"Лист допуска сохранён: "_s + name; }, u"Не удалось сохранить PDF."_s,
                false);
        else
            run(
                anchor, [&] { return Plan::exportPdf(store, saver(ctx)); },
                [](const QString& name) { return u"План медосмотров сохранён: "_s + name; },
                u"Не удалось сохранить PDF."_s, false);
        return;
    case HomeOutput::calendar:
        if (CalendarExport::count(store) == 0) {
            showToast(anchor, u"Нет требований со сроком — добавлять в календарь нечего."_s);
            return;
        }
        run(
            anchor, [&] { return CalendarExport::exportFile(store, saver(ctx)); },
            [](const QString& name) { return u"Календарь сохранён: "_s + name; }, u"Не удалось сохранить календарь."_s,
            false);
        return;
    }
}

void exportJournal(QWidget* anchor, AppContext& ctx, bool pdf) {
    AppStore& store = ctx.store;
    run(
        anchor, [&] { return pdf ? JournalPdf::exportPdf(store, saver(ctx)) : Exporter::exportCsv(store, saver(ctx)); },
        [](const QString& name) { return u"Файл "_s + name + u" сохранён"_s; }, u"Не удалось сохранить: "_s, true);
}

void installFlows(AppContext& ctx) {
    ctx.suggest = [&ctx](QWidget* anchor, const EmployeePtr& employee) { showSuggestDialog(anchor, ctx, employee); };
    ctx.importStaff = [&ctx](QWidget* anchor) { showImportDialog(anchor, ctx); };
    ctx.exportOutput = [&ctx](QWidget* anchor, HomeOutput output) { exportOutput(anchor, ctx, output); };
}

} // namespace tolvik
