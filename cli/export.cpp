// tolvik export: the files the program makes, written from the command line.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "formats/calendar.h"
#include "formats/export.h"
#include "formats/ppe_files.h"
#include "formats/registry.h"
#include "formats/save_io.h"
#include "reports/admission.h"
#include "reports/briefing_journal.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/medical_papers.h"
#include "reports/plan.h"
#include "reports/ppe_reports.h"
#include "reports/protocol_pdf.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// Writes what `write` makes to `path` and says where; the program's prefix goes in front of a failure.
void writeOutput(const AppStore& store, const QString& path, const std::function<void(QIODevice&)>& write) {
    // The target is checked against the data folder before anything is written. The contents are
    // made inside the try too, so an Error raised while building them gets the same prefix as one
    // from the disk. The path is printed only after the write has succeeded, which lets a script
    // take a line on stdout as a finished file.
    try {
        checkOutputTarget(path, store.dataDir());
        writeFileAtomically(path, write);
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// Writes all of `bytes` to an output being written.
void writeBytes(QIODevice& file, const QByteArray& bytes) {
    // QIODevice::write returns -1 on failure and may return less than asked; either differs from
    // the size, so a file cut short is never taken for a complete one.
    if (file.write(bytes) != bytes.size())
        throw IoError(file.errorString());
}

// A session named on the command line: its id, else its protocol number (the newest session of that number).
SessionPtr findSession(const AppStore& store, const QString& name) {
    // The id is tried first, so a protocol number that happens to equal another session's id gives
    // that session.
    if (const SessionPtr s = store.session(name))
        return s;
    SessionPtr found;
    // With >= a later session in the store's order wins a tie. Of two protocols numbered 12, dated
    // 1 March and 5 March, the second is taken whichever comes first; if both are dated 5 March,
    // the one listed last is taken.
    for (const SessionPtr& s : store.sessions())
        if (s->protocolNumber == name && (!found || dayNumber(s->date) >= dayNumber(found->date)))
            found = s;
    if (!found)
        throw Failure{u"Нет обучения с протоколом или идентификатором «"_s + name + u"»."_s};
    return found;
}

// The suggested name is used only without -o, and then in the current folder; a path given with -o
// is taken as it stands, with no extension added.
QString outputPath(const Arguments& o, const QString& name) {
    return o.output.isEmpty() ? QDir::current().filePath(name) : o.output;
}

// A session's protocol (PDF) or its participants (a workbook).
int runExportSession(const Arguments& o, bool participants) {
    const auto store = openStore(o, false);
    const SessionPtr session = findSession(*store, o.words[2]);
    // Both outputs are made from the same ProtocolData, so the protocol and the workbook draw on
    // the same facts. It is gathered before writeOutput starts, so no output has been begun if
    // that fails.
    const ProtocolData data = protocolData(*store, *session);
    writeOutput(*store, outputPath(o, participants ? participantsFileName(*session) : protocolFileName(*session)),
                [&](QIODevice& file) { writeBytes(file, participants ? participantsXlsx(data) : protocolPdf(data)); });
    return 0;
}

// Takes its records either from one session or from a period, and may produce several files, which
// is why it does not go through writeOutput.
int runExportRegistry(const Arguments& o) {
    const auto store = openStore(o, false);
    std::vector<RegistryRecord> records;
    if (!o.session.isEmpty()) {
        // The two ways of choosing records are not combined: even one bound of the period next to
        // --session is refused rather than ignored.
        if (o.from || o.to)
            throw UsageError{u"Укажите либо --session, либо период (--from, --to)."_s};
        records = registryRecords(*store, *findSession(*store, o.session));
    } else {
        // Either bound may be missing and is passed on as missing; with neither given, no period
        // is set at all.
        records = registryRecords(*store, o.from, o.to);
    }
    RegistryFiles files;
    try {
        // writeRegistry gets the path and the data folder because it names the parts of the set
        // itself. A FormatError is reported by its own message alone, other errors with the prefix
        // about saving.
        files = writeRegistry(records, outputPath(o, u"reg.xml"_s), store->dataDir());
    } catch (const FormatError& e) {
        throw Failure{e.message()};
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    // The warning goes to stderr, so stdout carries nothing but the paths, one line for each file
    // written.
    if (!files.warning.isEmpty())
        print(stderr, files.warning);
    for (const QString& path : files.paths)
        print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

// The list and the matrix as workbooks, and the matrix as a PDF.
int runWorkbookExport(const Arguments& o, const QString& kind) {
    // runExport passes only list-xlsx, matrix-xlsx or matrix-pdf here, so whatever is not the list
    // is a matrix.
    const bool matrix = kind != u"list-xlsx";
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    // Only the matrix needs people; the list is written even when there are none.
    if (matrix && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    MatrixFilter filter;
    // Asks whether the option was given, not whether it has a value: an empty --department is
    // looked up like any other name instead of silently meaning everybody.
    if (matrix && o.given.contains(u"--department"_s)) {
        const QString wanted = trimmed(o.department);
        const QStringList known = Matrix::departments(*store);
        // The comparison is exact apart from the trimming, unlike runExport, which matches through
        // normalizedName: "цех 1" does not find "Цех 1" here. The refusal therefore lists the
        // names there are.
        if (!known.contains(wanted))
            throw Failure{known.isEmpty()
                              ? u"У сотрудников не указаны подразделения."_s
                              : u"Нет подразделения «"_s + wanted + u"». Есть: "_s + known.join(u", "_s) + u"."_s};
        filter.department = wanted;
    }
    // This one value decides both the default file name and which writer runs below, so the two
    // cannot disagree. A kind added to the dispatch in runExport needs a case here, or it would
    // fall through to the PDF.
    const OutputKind output = kind == u"list-xlsx"     ? OutputKind::listXlsx
                              : kind == u"matrix-xlsx" ? OutputKind::matrixXlsx
                                                       : OutputKind::matrixPdf;
    const QString path = o.output.isEmpty() ? QDir::current().filePath(outputFileName(output, now)) : o.output;
    writeOutput(*store, path, [&](QIODevice& file) {
        // The list uses the ordinary people filter, so --dismissed works for it. The matrix has
        // only the department in its own filter, and the declaration refuses --dismissed for both
        // matrix kinds.
        if (output == OutputKind::listXlsx)
            Exporter::writeXlsx(*store, now, file, filterOf(o));
        else if (output == OutputKind::matrixXlsx)
            writeBytes(file, Matrix::xlsxBytes(Matrix::build(*store, now, filter)));
        else
            writeBytes(file, Matrix::pdfBytes(*store, Matrix::build(*store, now, filter), now,
                                              filter.department.value_or(QString())));
    });
    return 0;
}

int runExportBriefingJournal(const Arguments& o) {
    const QString usage =
        u"tolvik export briefing-journal --type induction|workplace [--department П] [--csv] [-o ПУТЬ]"_s;
    // Settled before the store is opened, so a missing or mistyped type is reported without
    // reading any data.
    const auto kind = briefingJournalKind(o.type);
    if (!kind)
        throw UsageError{(o.type.isEmpty() ? u"Укажите вид журнала. "_s : u"Нет журнала «"_s + o.type + u"». "_s) +
                         u"Нужно так: "_s + usage};
    const auto store = openStore(o, false);
    // Replaced by the spelling in the records when one matches by normalised name, so the journal
    // carries that spelling and not what was typed. With no match the typed text stays and the
    // check below refuses it.
    QString department = o.department;
    for (const QString& d : departments(store->employees()))
        if (normalizedName(d) == normalizedName(department))
            department = d;
    // The true counts the dismissed as well: a department whose people have all left still has its
    // journal, and only one with nobody at all is refused.
    if (!department.isEmpty() && coveredEmployees(store->employees(), PeopleFilter{department, true}).empty())
        throw Failure{u"В подразделении «"_s + department + u"» нет сотрудников."_s};
    const BriefingJournal journal = briefingJournal(*store, *kind, department);
    const DateTime now = store->now();
    const OutputKind output = o.csv ? OutputKind::briefingJournalCsv : OutputKind::briefingJournalPdf;
    writeOutput(*store, outputPath(o, briefingJournalFileName(*kind, now, output)), [&](QIODevice& file) {
        if (o.csv)
            writeBytes(file, briefingJournalCsv(journal));
        else
            writeBriefingJournalPdf(journal, now, file);
    });
    return 0;
}

// Both papers are drawn from the same MedicalList for the period; the flag changes only the usage
// quoted, the file name and the writer.
int runExportMedical(const Arguments& o, bool referrals) {
    const QString command = referrals ? u"referrals"_s : u"medical-list"_s;
    const QString usage = u"tolvik export "_s + command + u" --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ"_s +
                          (referrals ? QString() : u" [--csv]"_s) + u" [-o ПУТЬ]"_s;
    // Both bounds are required, unlike in the registry export, where either may be left out.
    if (!o.from || !o.to)
        throw UsageError{u"Укажите срок: --from и --to. Нужно так: "_s + usage};
    // Compared by day number, so a period of a single day, with the same date in both options, is
    // allowed.
    if (dayNumber(*o.to) < dayNumber(*o.from))
        throw UsageError{u"Конец срока (--to) раньше его начала (--from)."_s};
    const auto store = openStore(o, false);
    const MedicalList list = medicalList(*store, *o.from, *o.to);
    // With nobody due, the command fails instead of leaving an empty document that looks like a
    // result.
    if (list.count() == 0)
        throw Failure{nobodyDueText(*o.to)};
    const OutputKind output = o.csv ? OutputKind::medicalListCsv : OutputKind::medicalListPdf;
    const QString name = referrals ? referralsFileName(*o.from, *o.to) : medicalListFileName(*o.from, *o.to, output);
    writeOutput(*store, outputPath(o, name), [&](QIODevice& file) {
        // The referrals writer paints straight into the file, while the list is made as bytes
        // first. The return leaves only the lambda; writeOutput goes on to finish the file and
        // print its path.
        if (referrals) {
            writeReferralsPdf(list, file);
            return;
        }
        writeBytes(file, o.csv ? medicalListCsv(list) : medicalListPdf(list, store->now()));
    });
    return 0;
}

// A person's card of protective equipment issued (PDF).
int runExportPpeCard(const Arguments& o) {
    const auto store = openStore(o, false);
    const EmployeePtr person = findEmployee(*store, o.words[2]);
    // Read once and used for both the file name and the card, so the two carry the same moment
    // even if the command runs across midnight.
    const DateTime now = store->now();
    writeOutput(*store, outputPath(o, ppeCardFileName(*person, now)),
                [&](QIODevice& file) { writeBytes(file, ppeCardPdf(*store, *person, now)); });
    return 0;
}

// What protective equipment to buy for a period: a workbook or a PDF, as the file's name ends.
int runExportPpeNeed(const Arguments& o) {
    const QString usage = u"tolvik export ppe-need --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [-o ПУТЬ.xlsx|ПУТЬ.pdf]"_s;
    if (!o.from || !o.to)
        throw UsageError{u"Укажите срок: --from и --to. Нужно так: "_s + usage};
    if (dayNumber(*o.to) < dayNumber(*o.from))
        throw UsageError{u"Конец срока (--to) раньше его начала (--from)."_s};
    // The suffix is lowered first, so need.PDF is a PDF. A name without a suffix is refused, while
    // no -o at all also leaves the suffix empty but passes, and the workbook is written.
    const QString suffix = QFileInfo(o.output).suffix().toLower();
    if (!o.output.isEmpty() && suffix != u"xlsx" && suffix != u"pdf")
        throw UsageError{u"Потребность в СИЗ записывается в книгу Excel (.xlsx) или PDF (.pdf), а не в «"_s +
                         QFileInfo(o.output).fileName() + u"»."_s};
    const bool pdf = suffix == u"pdf";
    const auto store = openStore(o, false);
    // Two empty results are told apart: with no norms there is nothing to count from, and the user
    // is told how to set them; with norms but no lines, nothing is needed in the period.
    if (store->ppeNorms().empty())
        throw Failure{u"Нет норм выдачи СИЗ: их задают tolvik ppe norm set или tolvik ppe norm import."_s};
    const std::vector<PpeNeedLine> lines = store->ppeNeed(*o.from, *o.to);
    if (lines.empty())
        throw Failure{u"С "_s + formatDate(*o.from) + u" по "_s + formatDate(*o.to) +
                      u" по нормам выдачи ничего не нужно: всё выдано, и сроки замены на этот срок не приходятся."_s};
    // The default name is used only without -o, and pdf is false then, so it is always the name of
    // a workbook.
    writeOutput(*store, outputPath(o, ppeNeedFileName(*o.from, *o.to, !pdf)), [&](QIODevice& file) {
        writeBytes(file, pdf ? ppeNeedPdf(lines, *o.from, *o.to, store->organisation(), store->now())
                             : ppeNeedXlsx(lines, *o.from, *o.to, store->organisation()));
    });
    return 0;
}

// Whatever the kind named, even one there is not, the words are quoted against all of them.
const QString kFileKindsUsage =
    u"tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ] "
    u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s;

// The files of the deadlines: the list, the calendar, the journal, the plan, the admission list, the matrix.
int runExport(const Arguments& o) {
    const QString kind = o.words[1];
    // These kinds leave before the table below is consulted, since they have their own filter and
    // writers.
    if (kind == u"list-xlsx" || kind == u"matrix-xlsx" || kind == u"matrix-pdf")
        return runWorkbookExport(o, kind);
    // One row for each report made as a PDF: what it is called, how its file is named, what builds
    // it and whether it makes sense without staff. A new report with this signature needs a row
    // here, and its word in the names and the usage of the command.
    struct Pdf {
        const char16_t* kind;
        OutputKind output;
        QByteArray (*build)(const AppStore&, const DateTime&, const PeopleFilter&);
        // False for the journal, which is therefore written even when there are no employees.
        bool needsEmployees;
    };
    static const Pdf pdfs[] = {
        {u"journal", OutputKind::journalPdf, &JournalPdf::pdfBytes, false},
        {u"plan", OutputKind::planPdf, &Plan::pdfBytes, true},
        {u"admission", OutputKind::admissionPdf, &Admission::pdfBytes, true},
    };
    // Stays null for csv and ics, and the code below reads it that way: null means one of those
    // two once the check after the loop has passed.
    const Pdf* pdf = nullptr;
    for (const Pdf& p : pdfs)
        if (kind == p.kind)
            pdf = &p;
    // Unknown words do reach this function, as the declaration sets otherNames. They are refused
    // before the store is opened, with all the kinds quoted.
    if (!pdf && kind != u"csv" && kind != u"ics")
        throw UsageError{u"Нет такого вида файла «"_s + kind + u"». Нужно так: "_s + kFileKindsUsage};

    const auto store = openStore(o, false);
    const DateTime now = store->now();
    const bool csv = kind == u"csv";
    PeopleFilter filter = filterOf(o);
    // The reports name the department as the records spell it, not as it was typed.
    for (const QString& department : departments(store->employees()))
        if (normalizedName(department) == normalizedName(filter.department))
            filter.department = department;
    if (pdf && pdf->needsEmployees && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    // The filter includes the choice about the dismissed: a department where everybody has left is
    // refused unless --dismissed is given. A department that does not exist ends here as well.
    if (!filter.department.isEmpty() && coveredEmployees(store->employees(), filter).empty())
        throw Failure{u"В подразделении «"_s + filter.department + u"» нет сотрудников."_s};
    // Only the calendar is refused when it would hold no entries; the CSV has no such check.
    if (kind == u"ics" && CalendarExport::count(*store, filter) == 0)
        throw Failure{u"Нет требований со сроком — добавлять в календарь нечего."_s};
    // The three cases in order: a report from the table brings its own kind, then csv, and what is
    // left can only be the calendar.
    const QString name = outputFileName(pdf ? pdf->output : csv ? OutputKind::listCsv : OutputKind::calendar, now);
    const QString path = o.output.isEmpty() ? QDir::current().filePath(name) : o.output;
    try {
        checkOutputTarget(path, store->dataDir());
        // Must stay ahead of the pdf branch: the journal has a row in the table too, and would
        // otherwise be built whole in memory by pdfBytes.
        if (kind == u"journal") {
            // 600,000 rows make some 80 MB of PDF: written page by page as it is painted.
            writeFileAtomically(path, [&](QIODevice& file) { JournalPdf::writePdf(*store, now, file, filter); });
        } else if (pdf) {
            // The report is built in full before writeFileAtomically is called, so an error in
            // building it comes before any writing. This suits reports of moderate size; the large
            // ones are streamed in the other branches.
            writeFileAtomically(path, pdf->build(*store, now, filter));
        } else {
            // Streamed into the file as it is made: the calendar of a large organisation is some 60 MB.
            writeFileAtomically(path, [&](QIODevice& file) {
                if (csv)
                    Exporter::writeCsv(*store, now, file, filter);
                else
                    CalendarExport::write(*store, file, filter);
            });
        }
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    // Reached only when the file is complete, so a printed path always stands for a successful
    // export.
    print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

} // namespace

// The first entry sets otherNames so that a mistyped kind gets runExport's own answer. Where one
// entry has two names, the refused pairs take back an option its usage shows for both: --csv is
// shown for medical-list and referrals but refused for the second. The lambdas turn the second
// word into the flag of the shared function; run is a plain function pointer, so they cannot
// capture anything.
std::vector<Command> exportCommands() {
    return {
        {
            .family = u"export"_s,
            .names = {u"csv"_s, u"ics"_s, u"journal"_s, u"plan"_s, u"admission"_s, u"list-xlsx"_s, u"matrix-xlsx"_s,
                      u"matrix-pdf"_s},
            .usage = {u"[-o ПУТЬ]"_s, u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s},
            .description = {u"Файл, как его делает программа; без -o — под тем же именем в текущей папке."_s,
                            u"list-xlsx — список сроков в Excel, matrix-xlsx и matrix-pdf — матрица «сотрудники ×"_s,
                            u"требования» (--department — только сотрудники этого подразделения)."_s},
            .summary = kFileKindsUsage,
            .run = runExport,
            .refused = {{u"matrix-xlsx"_s, u"--dismissed"_s}, {u"matrix-pdf"_s, u"--dismissed"_s}},
            .wordsFirst = true,
            .otherNames = true,
        },
        {
            .family = u"export"_s,
            .names = {u"protocol"_s, u"participants"_s},
            .arguments = {u"ОБУЧЕНИЕ"_s},
            .usage = {u"[-o ПУТЬ]"_s},
            .description = {u"Протокол проверки знаний (PDF) или список его участников (Excel); ОБУЧЕНИЕ — номер"_s,
                            u"протокола или идентификатор."_s},
            .run = [](const Arguments& o) { return runExportSession(o, o.words[1] == u"participants"); },
        },
        {
            .family = u"export"_s,
            .names = {u"registry"_s},
            .usage = {u"[--from ДД.ММ.ГГГГ] [--to ДД.ММ.ГГГГ] [--session ОБУЧЕНИЕ]"_s, u"[-o ПУТЬ]"_s},
            .description = {u"Файл для реестра обученных по охране труда (XML); больше 5000 записей — в несколько"_s,
                            u"файлов: reg.xml, reg-2.xml, reg-3.xml… — один набор: части прежнего, большего"_s,
                            u"набора с тем же именем удаляются."_s},
            .run = runExportRegistry,
        },
        {
            .family = u"export"_s,
            .names = {u"briefing-journal"_s},
            .usage = {u"--type induction|workplace [--department П] [--csv]"_s, u"[-o ПУТЬ]"_s},
            .description = {u"Журнал регистрации вводного инструктажа или инструктажа на рабочем месте (PDF, CSV)."_s},
            .run = runExportBriefingJournal,
        },
        {
            .family = u"export"_s,
            .names = {u"medical-list"_s, u"referrals"_s},
            .usage = {u"--from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [--csv] [-o ПУТЬ]"_s},
            .description = {u"Поименный список на периодический медосмотр (PDF, CSV) или направления — по одному"_s,
                            u"на работника (PDF); в них те, чей осмотр приходится на этот срок."_s},
            .run = [](const Arguments& o) { return runExportMedical(o, o.words[1] == u"referrals"); },
            .refused = {{u"referrals"_s, u"--csv"_s}},
        },
        {
            .family = u"export"_s,
            .names = {u"ppe-card"_s},
            .arguments = {u"ID|ФИО"_s},
            .usage = {u"[-o ПУТЬ] [--date ДД.ММ.ГГГГ]"_s},
            .description = {u"Личная карточка учёта выдачи СИЗ сотрудника (PDF)."_s},
            .run = runExportPpeCard,
        },
        {
            .family = u"export"_s,
            .names = {u"ppe-need"_s},
            .usage = {u"--from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [-o ПУТЬ]"_s},
            .description = {u"Потребность в СИЗ на срок по нормам выдачи: что закупить, по размерам. Книга Excel,"_s,
                            u"а с -o ПУТЬ.pdf — PDF."_s},
            .run = runExportPpeNeed,
        },
    };
}

} // namespace tolvik::cli
