#include "ui/outputs.h"

#include "domain/errors.h"
#include "formats/calendar.h"
#include "formats/export.h"
#include "formats/ppe_files.h"
#include "formats/registry.h"
#include "formats/save_io.h"
#include "reports/admission.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/medical_papers.h"
#include "reports/plan.h"
#include "reports/ppe_reports.h"
#include "reports/protocol_pdf.h"
#include "store/store.h"
#include "ui/pages/import_dialog.h"
#include "ui/pages/suggest_dialog.h"
#include "ui/widgets/toast.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

QString outputFolder(AppContext& ctx) {
    if (!ctx.platform.folders)
        throw IoError(u"Сохранение файлов недоступно."_s);
    return outputFolder(ctx.store, *ctx.platform.folders);
}

SaveBytes saver(AppContext& ctx) {
    return saveBytesInto(outputFolder(ctx));
}

// Runs one export. Success shows the file's whole path and offers to show it in its folder; a failure shows
// `failure` (or, when it is a prefix, the prefix and the error's text).
void run(QWidget* anchor, AppContext& ctx, const std::function<QString()>& make, const QString& savedText,
         const QString& failure, bool failureIsPrefix) {
    QString path;
    try {
        path = make();
    } catch (const IoError& e) {
        // A fixed sentence is followed by the cause: no folder, no right to write, no room on the disk.
        showToast(anchor, failureIsPrefix ? failure + e.message() : failure + u' ' + e.message());
        return;
    } catch (const Error& e) {
        showToast(anchor, failureIsPrefix ? failure + e.message() : failure);
        return;
    } catch (const std::exception& e) {
        showToast(anchor, failureIsPrefix ? failure + QString::fromLocal8Bit(e.what()) : failure);
        return;
    }
    const QFileInfo file(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    // The whole path on one line: a long one is cut in the middle, never broken after «C:».
    const QString lead = savedText + u": "_s;
    const QString shown = QDir::toNativeSeparators(file.absoluteFilePath());
    QPointer<QWidget> guard(anchor);
    platform::ShareSheet* share = ctx.platform.share;
    if (!share) {
        showPathToast(anchor, lead, shown);
        return;
    }
    showPathToast(anchor, lead, shown, u"Открыть папку"_s, [guard, share, path, file, folder] {
        try {
            share->shareFile(QDir::toNativeSeparators(path), QString(), file.fileName());
        } catch (const Error& e) {
            // The file is there all the same: say so, and that only showing it failed.
            if (guard)
                showToast(guard, u"Файл "_s + file.fileName() + u" сохранён в папке «"_s + folder +
                                     u"», но открыть папку не удалось: "_s + e.message());
        }
    });
}

} // namespace

void exportProtocol(QWidget* anchor, AppContext& ctx, const TrainingSession& session) {
    run(
        anchor, ctx,
        [&] {
            return saveOutput(saver(ctx), protocolFileName(session), OutputKind::journalPdf,
                              protocolPdf(protocolData(ctx.store, session)));
        },
        u"Протокол сохранён"_s, u"Не удалось сохранить протокол: "_s, true);
}

void exportParticipants(QWidget* anchor, AppContext& ctx, const TrainingSession& session) {
    run(
        anchor, ctx,
        [&] {
            return saveOutput(saver(ctx), participantsFileName(session), OutputKind::listXlsx,
                              participantsXlsx(protocolData(ctx.store, session)));
        },
        u"Список участников сохранён"_s, u"Не удалось сохранить список участников: "_s, true);
}

void exportBriefingJournal(QWidget* anchor, AppContext& ctx, BriefingJournalKind kind, OutputKind output,
                           const QString& department) {
    run(
        anchor, ctx,
        [&] {
            const BriefingJournal journal = briefingJournal(ctx.store, kind, department);
            const DateTime now = ctx.store.now();
            const QString name = briefingJournalFileName(kind, now, output);
            if (output == OutputKind::briefingJournalCsv)
                return saveOutput(saver(ctx), name, output, briefingJournalCsv(journal));
            // Thousands of rows: written into the file page by page.
            return saveInto(outputFolder(ctx), name,
                            [&](QIODevice& file) { writeBriefingJournalPdf(journal, now, file); });
        },
        u"Журнал сохранён"_s, u"Не удалось сохранить журнал: "_s, true);
}

void exportMedicalList(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to, OutputKind output) {
    const MedicalList list = medicalList(ctx.store, from, to);
    if (list.count() == 0) {
        showToast(anchor, nobodyDueText(to));
        return;
    }
    run(
        anchor, ctx,
        [&] {
            return saveOutput(saver(ctx), medicalListFileName(from, to, output), output,
                              output == OutputKind::medicalListCsv ? medicalListCsv(list)
                                                                   : medicalListPdf(list, ctx.store.now()));
        },
        u"Список на медосмотр сохранён"_s, u"Не удалось сохранить список: "_s, true);
}

void exportReferrals(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to) {
    const MedicalList list = medicalList(ctx.store, from, to);
    if (list.count() == 0) {
        showToast(anchor, nobodyDueText(to));
        return;
    }
    run(
        anchor, ctx,
        [&] {
            return saveInto(outputFolder(ctx), referralsFileName(from, to),
                            [&](QIODevice& file) { writeReferralsPdf(list, file); });
        },
        u"Направления сохранены"_s, u"Не удалось сохранить направления: "_s, true);
}

void exportRegistryFile(QWidget* anchor, AppContext& ctx, const TrainingSession& session) {
    const std::vector<RegistryRecord> records = registryRecords(ctx.store, session);
    int withoutSnils = 0;
    for (const RegistryRecord& r : records)
        withoutSnils += r.worker.snils.isEmpty() ? 1 : 0;
    const size_t parts = (records.size() + kRegistryRecordsPerFile - 1) / kRegistryRecordsPerFile;
    const QString saved = parts > 1 ? u"Файлы для реестра сохранены (%1)"_s.arg(parts) : u"Файл для реестра сохранён"_s;
    run(
        anchor, ctx,
        [&] {
            // «reg-7-2026-03-02.xml», beside the protocol's «protocol-7-2026-03-02.pdf»; a taken name gets « (2)»
            // on the whole set: «reg-7-2026-03-02 (2).xml», «reg-7-2026-03-02 (2)-2.xml».
            QString name = u"reg-"_s + protocolFileName(session).mid(9);
            name.chop(4);
            const RegistryFiles files =
                writeRegistry(records, freeOutputPath(outputFolder(ctx), name + u".xml"_s), ctx.store.dataDir());
            return files.paths.front();
        },
        saved + (withoutSnils > 0 ? u" (без СНИЛС: %1 чел.)"_s.arg(withoutSnils) : QString()), QString(),
        true); // the refusal says what is missing and whose
}

void exportOutput(QWidget* anchor, AppContext& ctx, HomeOutput output, const PeopleFilter& filter) {
    AppStore& store = ctx.store;
    switch (output) {
    case HomeOutput::admission:
    case HomeOutput::plan:
        if (store.employees().empty()) {
            showToast(anchor, u"Сначала добавьте сотрудников."_s);
            return;
        }
        if (!filter.department.isEmpty() && coveredEmployees(store.employees(), filter).empty()) {
            showToast(anchor, u"В подразделении «"_s + filter.department + u"» нет сотрудников."_s);
            return;
        }
        if (output == HomeOutput::admission)
            run(
                anchor, ctx, [&] { return Admission::exportPdf(store, saver(ctx), filter); },
                u"Лист допуска сохранён"_s, u"Не удалось сохранить PDF."_s, false);
        else
            run(
                anchor, ctx, [&] { return Plan::exportPdf(store, saver(ctx), filter); }, u"План медосмотров сохранён"_s,
                u"Не удалось сохранить PDF."_s, false);
        return;
    case HomeOutput::calendar:
        if (CalendarExport::count(store, filter) == 0) {
            showToast(anchor, u"Нет требований со сроком — добавлять в календарь нечего."_s);
            return;
        }
        run(
            anchor, ctx, [&] { return CalendarExport::exportFile(store, saver(ctx), filter); }, u"Календарь сохранён"_s,
            u"Не удалось сохранить календарь."_s, false);
        return;
    }
}

void exportJournal(QWidget* anchor, AppContext& ctx, OutputKind output, const PeopleFilter& filter) {
    AppStore& store = ctx.store;
    const bool pdf = output == OutputKind::journalPdf;
    run(
        anchor, ctx,
        [&] {
            return pdf ? JournalPdf::exportPdfInto(store, outputFolder(ctx), filter)
                       : Exporter::exportCsv(store, saver(ctx), filter);
        },
        pdf ? u"Журнал сохранён"_s : u"Список сохранён"_s, u"Не удалось сохранить: "_s, true);
}

void exportListXlsx(QWidget* anchor, AppContext& ctx) {
    AppStore& store = ctx.store;
    run(
        anchor, ctx, [&] { return Exporter::exportXlsx(store, saver(ctx)); }, u"Список сохранён"_s,
        u"Не удалось сохранить: "_s, true);
}

void exportMatrix(QWidget* anchor, AppContext& ctx, const MatrixFilter& filter, OutputKind output) {
    AppStore& store = ctx.store;
    if (store.employees().empty()) {
        showToast(anchor, u"Сначала добавьте сотрудников."_s);
        return;
    }
    run(
        anchor, ctx,
        [&] {
            return output == OutputKind::matrixPdf ? Matrix::exportPdf(store, filter, saver(ctx))
                                                   : Matrix::exportXlsx(store, filter, saver(ctx));
        },
        u"Матрица сохранена"_s, u"Не удалось сохранить: "_s, true);
}

void exportPpeNorms(QWidget* anchor, AppContext& ctx) {
    if (ctx.store.ppeNorms().empty()) {
        showToast(anchor, u"Норм выдачи СИЗ пока нет — выгружать нечего."_s);
        return;
    }
    run(
        anchor, ctx,
        [&] {
            return saveOutput(saver(ctx), ppeNormsFileName(ctx.store.now(), true), OutputKind::listXlsx,
                              ppeNormsXlsx(ctx.store.ppeNorms()));
        },
        u"Нормы сохранены"_s, u"Не удалось сохранить нормы: "_s, true);
}

void exportPpeNeed(QWidget* anchor, AppContext& ctx, const DateTime& from, const DateTime& to, bool pdf) {
    const std::vector<PpeNeedLine> lines = ctx.store.ppeNeed(from, to);
    if (lines.empty()) {
        showToast(anchor, u"С "_s + formatDate(from) + u" по "_s + formatDate(to) + u" закупать нечего."_s);
        return;
    }
    run(
        anchor, ctx,
        [&] {
            const Organisation org = ctx.store.organisation();
            return saveOutput(
                saver(ctx), ppeNeedFileName(from, to, !pdf), pdf ? OutputKind::journalPdf : OutputKind::listXlsx,
                pdf ? ppeNeedPdf(lines, from, to, org, ctx.store.now()) : ppeNeedXlsx(lines, from, to, org));
        },
        u"Потребность в СИЗ сохранена"_s, u"Не удалось сохранить: "_s, true);
}

void exportPpeCard(QWidget* anchor, AppContext& ctx, const Employee& employee) {
    run(
        anchor, ctx,
        [&] {
            const DateTime now = ctx.store.now();
            return saveOutput(saver(ctx), ppeCardFileName(employee, now), OutputKind::journalPdf,
                              ppeCardPdf(ctx.store, employee, now));
        },
        u"Личная карточка сохранена"_s, u"Не удалось сохранить карточку: "_s, true);
}

void installFlows(AppContext& ctx) {
    ctx.suggest = [&ctx](QWidget* anchor, const EmployeePtr& employee) { showSuggestDialog(anchor, ctx, employee); };
    ctx.importStaff = [&ctx](QWidget* anchor) { showImportDialog(anchor, ctx); };
    ctx.exportOutput = [&ctx](QWidget* anchor, HomeOutput output, const PeopleFilter& filter) {
        exportOutput(anchor, ctx, output, filter);
    };
}

} // namespace tolvik
