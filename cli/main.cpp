// tolvik: the command-line companion. Lists, imports, exports and backs up the same data folder as the program,
// through the same core code, for people who keep their list up to date from scripts. It never changes what
// the program itself does.
#include "console.h"
#include "core/backup.h"
#include "core/errors.h"
#include "core/heap.h"
#include "core/importer.h"
#include "core/store.h"
#include "core/text.h"
#include "core/xlsx_reader.h"
#include "reports/admission.h"
#include "reports/calendar.h"
#include "reports/export.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/plan.h"
#include "reports/save_io.h"
#include "reports/utf8_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

const QString kHelp = u"tolvik — командная строка Толвика: сроки по охране труда без окна программы.\n"
                      u"\n"
                      u"Использование:\n"
                      u"  tolvik list [--date ДД.ММ.ГГГГ]\n"
                      u"      Все требования по сроку, по строке на требование, поля через табуляцию:\n"
                      u"      сотрудник, требование, пройдено, периодичность, срок, дней осталось, статус.\n"
                      u"  tolvik import ФАЙЛ [--sheet N|ИМЯ]\n"
                      u"      Импорт сотрудников и требований из CSV или книги Excel (.xlsx, .xlsm), как в окне\n"
                      u"      «Импорт сотрудников» (ФИО; Должность; Требование; Дата; Периодичность). «-» — читать\n"
                      u"      со стандартного ввода. Из книги — первый видимый лист или указанный: номер с 1 или имя.\n"
                      u"  tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ]\n"
                      u"                [--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ]\n"
                      u"      Файл, как его делает программа; без -o — под тем же именем в текущей папке.\n"
                      u"      list-xlsx — список сроков в Excel, matrix-xlsx и matrix-pdf — матрица «сотрудники ×\n"
                      u"      требования» (--department — только сотрудники этого подразделения).\n"
                      u"  tolvik backup save ПУТЬ\n"
                      u"      Сохранить резервную копию всех данных. «-» — в стандартный вывод.\n"
                      u"  tolvik backup restore ПУТЬ --replace|--merge\n"
                      u"      Загрузить копию: заменить ею текущие данные или добавить её сотрудников к ним.\n"
                      u"\n"
                      u"Параметры:\n"
                      u"  --data-dir ПАПКА   папка данных (иначе TOLVIK_DATA_DIR или папка данных программы)\n"
                      u"  --date ДД.ММ.ГГГГ  считать сроки на этот день, а не на сегодня\n"
                      u"  -o, --output ПУТЬ  куда записать файл\n"
                      u"  -h, --help         эта справка\n"
                      u"\n"
                      u"Код выхода: 0 — готово, 1 — ошибка (одна строка в stderr), 2 — неверная команда.\n"_s;

// A command line that cannot be run: exit code 2.
struct UsageError {
    QString message;
};
// The command ran and failed: exit code 1.
struct Failure {
    QString message;
};

void print(std::FILE* stream, const QString& text) {
    const QString line = text + u'\n';
    if (cli::writeToConsole(stream, {reinterpret_cast<const char16_t*>(line.utf16()), size_t(line.size())}))
        return;
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fputc('\n', stream);
}

// The message of a failure always fits on one line.
QString oneLine(QString text) {
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

struct Options {
    QStringList words;
    QString dataDir;
    std::optional<DateTime> date;
    QString output;
    QString sheet;
    std::optional<QString> department;
    bool replace = false;
    bool merge = false;
    bool help = false;
    QStringList given; // options named on the line, to refuse those that do not belong to the command
};

Options parseArguments(const QStringList& args) {
    Options o;
    auto value = [&args](qsizetype& i, const QString& name) {
        if (i + 1 >= args.size())
            throw UsageError{u"После «"_s + name + u"» нужно значение."_s};
        return args[++i];
    };
    bool positionalOnly = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        if (positionalOnly || arg == u"-" || !arg.startsWith(u'-')) {
            o.words << arg;
            continue;
        }
        if (arg == u"--") {
            positionalOnly = true;
            continue;
        }
        QString inlineValue;
        bool hasInline = false;
        if (arg.startsWith(u"--") && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInline = true;
        }
        auto take = [&](const QString& name) { return hasInline ? inlineValue : value(i, name); };
        if (arg == u"-h" || arg == u"--help") {
            o.help = true;
        } else if (arg == u"--data-dir") {
            o.dataDir = take(arg);
            if (o.dataDir.isEmpty())
                throw UsageError{u"Папка данных не указана."_s};
        } else if (arg == u"--date") {
            const QString text = take(arg);
            o.date = parseDate(text);
            if (!o.date)
                throw UsageError{u"Не понятна дата «"_s + text + u"»: нужна в виде ДД.ММ.ГГГГ."_s};
            o.given << u"--date"_s;
        } else if (arg == u"-o" || arg == u"--output") {
            o.output = take(arg);
            if (o.output.isEmpty())
                throw UsageError{u"Путь для -o не указан."_s};
            o.given << u"-o"_s;
        } else if (arg == u"--sheet") {
            o.sheet = take(arg);
            if (trimmed(o.sheet).isEmpty())
                throw UsageError{u"Лист для --sheet не указан."_s};
            o.given << arg;
        } else if (arg == u"--department") {
            o.department = take(arg);
            o.given << arg;
        } else if (arg == u"--replace") {
            o.replace = true;
            o.given << arg;
        } else if (arg == u"--merge") {
            o.merge = true;
            o.given << arg;
        } else {
            throw UsageError{u"Неизвестный параметр «"_s + arg + u"»."_s};
        }
        if (hasInline && (arg == u"-h" || arg == u"--help" || arg == u"--replace" || arg == u"--merge"))
            throw UsageError{u"У параметра «"_s + arg + u"» не бывает значения."_s};
    }
    return o;
}

void allowOnly(const Options& o, const QStringList& allowed, const QString& command) {
    for (const QString& name : o.given)
        if (!allowed.contains(name))
            throw UsageError{u"Параметр «"_s + name + u"» не подходит к команде «"_s + command + u"»."_s};
}

void expectWords(const Options& o, qsizetype count, const QString& usage) {
    if (o.words.size() != count)
        throw UsageError{u"Нужно так: "_s + usage};
}

// `writes`: the command saves into the data folder, and may make it. A command that only reads never does: a
// mistyped folder would otherwise read as an empty list and report success.
std::unique_ptr<AppStore> openStore(const Options& o, bool writes) {
    const QString dir = o.dataDir.isEmpty() ? defaultDataDir() : o.dataDir;
    if (!writes && !QFileInfo(dir).isDir())
        throw Failure{u"Папка данных не найдена: "_s + QDir::toNativeSeparators(dir)};
    // "As of that day" means its local midnight, so the same data and date always give the same file.
    Clock clock = o.date ? Clock([d = *o.date] { return d; }) : Clock(&DateTime::currentLocal);
    auto store = std::make_unique<AppStore>(dir, std::move(clock));
    try {
        store->load();
    } catch (const Error& e) {
        throw Failure{u"Не удалось открыть данные: "_s + e.message()};
    }
    // Said on every command, whatever it does: the exit code stays that of the command, so scripts keep working.
    if (const auto& unread = store->unreadData()) {
        const QString copy = unread->copyPath.isEmpty() ? QString() : u' ' + QDir::toNativeSeparators(unread->copyPath);
        print(stderr, unread->notice() + copy);
        if (unread->restorable())
            print(stderr, u"Вернуть их: tolvik backup restore \"%1\" --replace (текущие данные заменятся "
                          u"содержимым копии)."_s.arg(QDir::toNativeSeparators(unread->copyPath)));
    }
    return store;
}

// Runs a step that ends in the store's save; the program's own prefix goes in front of its failure.
template <class F> auto saving(F&& step) {
    try {
        return step();
    } catch (const StoreError& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
}

QByteArray readFile(const QString& path) {
    if (path == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw Failure{u"Не удалось прочитать стандартный ввод."_s};
        return in.readAll();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{u"Не удалось открыть файл «"_s + path + u"»."_s};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure{u"Не удалось прочитать файл «"_s + path + u"»."_s};
    return bytes;
}

// A field of a tab-separated line: tabs and line breaks inside it would split the line.
QString field(const QString& text) {
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString clean = text;
    for (QChar& c : clean)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return clean;
}

int runList(const Options& o) {
    allowOnly(o, {u"--date"_s}, u"list"_s);
    expectWords(o, 1, u"tolvik list [--date ДД.ММ.ГГГГ]"_s);
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    QHash<QString, const Employee*> byId;
    for (const EmployeePtr& e : store->employees())
        if (!byId.contains(e->id))
            byId.insert(e->id, e.get());
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        throw Failure{u"Не удалось писать в стандартный вывод."_s};
    Utf8Writer out(0, &stdOut); // 60,000 lines go out as they are made
    const QString nobody = u"—"_s;
    for (const ItemPtr& item : store->sortedItems()) {
        const Employee* e = byId.value(item->employeeId);
        const auto due = item->dueAt();
        const auto days = due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt;
        out.append(field(e ? e->name : nobody));
        out.append('\t');
        out.append(field(item->title));
        out.append('\t');
        out.appendDate(item->passedAt);
        out.append('\t');
        out.append(periodLabel(item->periodMonths));
        out.append('\t');
        if (due)
            out.appendDate(*due);
        out.append('\t');
        if (days)
            out.append(QByteArray::number(*days));
        out.append('\t');
        out.append(statusText(statusForDays(days)));
        out.append('\n');
    }
    out.flush();
    return 0;
}

int runImport(const Options& o) {
    allowOnly(o, {u"--sheet"_s}, u"import"_s);
    expectWords(o, 2, u"tolvik import ФАЙЛ [--sheet N|ИМЯ]"_s);
    const QByteArray bytes = readFile(o.words[1]);
    if (!o.sheet.isEmpty() && !looksLikeWorkbook(bytes))
        throw UsageError{u"Параметр «--sheet» — только для книг Excel (.xlsx, .xlsm)."_s};
    // The whole file is read before the data is opened: a file that cannot be read changes nothing.
    std::vector<QStringList> rows;
    try {
        rows = importRowsFromBytes(bytes, o.sheet);
    } catch (const FormatError& e) {
        throw Failure{u"Не удалось прочитать файл «"_s + o.words[1] + u"»: "_s + e.message()};
    }
    const auto store = openStore(o, true);
    const ImportResult result = saving([&] { return importRows(*store, rows); });
    print(stdout, result.summary());
    if (!result.problems.isEmpty()) {
        print(stdout, u"Проблемные строки ("_s + QString::number(result.problems.size()) + u"):"_s);
        for (const QString& p : result.problems)
            print(stdout, p);
    }
    return 0;
}

// The list and the matrix as workbooks, and the matrix as a PDF.
int runWorkbookExport(const Options& o, const QString& kind) {
    const bool matrix = kind != u"list-xlsx";
    allowOnly(o, matrix ? QStringList{u"--date"_s, u"-o"_s, u"--department"_s} : QStringList{u"--date"_s, u"-o"_s},
              u"export "_s + kind);
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    if (matrix && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    MatrixFilter filter;
    if (o.department) {
        const QString wanted = trimmed(*o.department);
        const QStringList known = Matrix::departments(*store);
        if (!known.contains(wanted))
            throw Failure{known.isEmpty()
                              ? u"У сотрудников не указаны подразделения."_s
                              : u"Нет подразделения «"_s + wanted + u"». Есть: "_s + known.join(u", "_s) + u"."_s};
        filter.department = wanted;
    }
    const OutputKind output = kind == u"list-xlsx"     ? OutputKind::listXlsx
                              : kind == u"matrix-xlsx" ? OutputKind::matrixXlsx
                                                       : OutputKind::matrixPdf;
    const QString path = o.output.isEmpty() ? QDir::current().filePath(outputFileName(output, now)) : o.output;
    try {
        checkOutputTarget(path, store->dataDir());
        QByteArray bytes;
        if (output == OutputKind::listXlsx)
            bytes = Exporter::xlsxBytes(*store, now);
        else if (output == OutputKind::matrixXlsx)
            bytes = Matrix::xlsxBytes(Matrix::build(*store, now, filter));
        else
            bytes = Matrix::pdfBytes(*store, Matrix::build(*store, now, filter), now,
                                     filter.department.value_or(QString()));
        writeFileAtomically(path, bytes);
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

int runExport(const Options& o) {
    const QString usage = u"tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ] "
                          u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ]"_s;
    expectWords(o, 2, usage);
    const QString kind = o.words[1];
    if (kind == u"list-xlsx" || kind == u"matrix-xlsx" || kind == u"matrix-pdf")
        return runWorkbookExport(o, kind);
    allowOnly(o, {u"--date"_s, u"-o"_s}, u"export "_s + kind);
    struct Pdf {
        const char16_t* kind;
        OutputKind output;
        QByteArray (*build)(const AppStore&, const DateTime&);
        bool needsEmployees;
    };
    static const Pdf pdfs[] = {
        {u"journal", OutputKind::journalPdf, &JournalPdf::pdfBytes, false},
        {u"plan", OutputKind::planPdf, &Plan::pdfBytes, true},
        {u"admission", OutputKind::admissionPdf, &Admission::pdfBytes, true},
    };
    const Pdf* pdf = nullptr;
    for (const Pdf& p : pdfs)
        if (kind == p.kind)
            pdf = &p;
    if (!pdf && kind != u"csv" && kind != u"ics")
        throw UsageError{u"Нет такого вида файла «"_s + kind + u"». Нужно так: "_s + usage};

    const auto store = openStore(o, false);
    const DateTime now = store->now();
    const bool csv = kind == u"csv";
    if (pdf && pdf->needsEmployees && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    if (kind == u"ics" && CalendarExport::count(*store) == 0)
        throw Failure{u"Нет требований со сроком — добавлять в календарь нечего."_s};
    const QString name = outputFileName(pdf ? pdf->output : csv ? OutputKind::listCsv : OutputKind::calendar, now);
    const QString path = o.output.isEmpty() ? QDir::current().filePath(name) : o.output;
    try {
        checkOutputTarget(path, store->dataDir());
        if (pdf) {
            writeFileAtomically(path, pdf->build(*store, now));
        } else {
            // Streamed into the file as it is made: the calendar of a large organisation is some 60 MB.
            writeFileAtomically(path, [&](QIODevice& file) {
                if (csv)
                    Exporter::writeCsv(*store, now, file);
                else
                    CalendarExport::write(*store, file);
            });
        }
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

int runBackup(const Options& o) {
    const QString usage = u"tolvik backup save ПУТЬ или tolvik backup restore ПУТЬ --replace|--merge"_s;
    if (o.words.size() < 2)
        throw UsageError{u"Нужно так: "_s + usage};
    const QString action = o.words[1];
    if (action == u"save") {
        allowOnly(o, {}, u"backup save"_s);
        expectWords(o, 3, u"tolvik backup save ПУТЬ"_s);
        const QString target = o.words[2];
        const auto store = openStore(o, false);
        const QByteArray json = Backup::toJson(*store);
        if (target == u"-") {
            // Standard output, as "-" means for reading: the copy alone goes there, so a pipe or a redirection
            // gets a file that restores; what is said about it goes to stderr.
            QFile out;
            if (!out.open(stdout, QIODevice::WriteOnly) || out.write(json) != json.size() || !out.flush())
                throw Failure{u"Не удалось сохранить копию: не удалось писать в стандартный вывод."_s};
            print(stderr, Backup::parseBytes(json, store->now()).summary());
            return 0;
        }
        try {
            checkOutputTarget(target, store->dataDir());
            writeFileAtomically(target, json);
        } catch (const Error& e) {
            throw Failure{u"Не удалось сохранить копию: "_s + e.message()};
        }
        // Read back what was written: the summary then describes the file as it will be restored.
        print(stdout, Backup::parseBytes(readFile(target), store->now()).summary());
        print(stdout, u"Копия сохранена: "_s + QFileInfo(target).fileName());
        return 0;
    }
    if (action == u"restore") {
        allowOnly(o, {u"--replace"_s, u"--merge"_s}, u"backup restore"_s);
        expectWords(o, 3, u"tolvik backup restore ПУТЬ --replace|--merge"_s);
        if (o.replace == o.merge)
            throw UsageError{u"Укажите одно из двух: --replace (заменить данные) или --merge (добавить)."_s};
        const auto store = openStore(o, true);
        BackupData data;
        try {
            data = Backup::parseBytes(readFile(o.words[2]), store->now());
        } catch (const Failure& f) {
            throw Failure{u"Не удалось прочитать файл: "_s + f.message};
        } catch (const Error& e) {
            throw Failure{u"Не удалось прочитать файл: "_s + e.message()};
        }
        print(stdout, data.summary());
        if (o.replace) {
            saving([&] { Backup::apply(*store, data); });
            print(stdout, u"Данные заменены содержимым копии."_s);
        } else {
            const int added = saving([&] { return Backup::merge(*store, data); });
            print(stdout, u"Добавлено сотрудников: "_s + QString::number(added) + u'.');
        }
        return 0;
    }
    throw UsageError{u"Нужно так: "_s + usage};
}

int run(const QStringList& args) {
    const Options o = parseArguments(args);
    if (o.help) {
        std::fputs(kHelp.toUtf8().constData(), stdout);
        return 0;
    }
    if (o.words.isEmpty())
        throw UsageError{u"Не указана команда."_s};
    const QString& command = o.words[0];
    if (command == u"list")
        return runList(o);
    if (command == u"import")
        return runImport(o);
    if (command == u"export")
        return runExport(o);
    if (command == u"backup")
        return runBackup(o);
    throw UsageError{u"Нет такой команды «"_s + command + u"»."_s};
}

// The PDF reports need Qt's GUI part for their fonts; every other command starts without it.
bool wantsPdf(int argc, char** argv) {
    bool exporting = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "export")
            exporting = true;
        else if (exporting && (arg == "journal" || arg == "plan" || arg == "admission" || arg == "matrix-pdf"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    tolvik::preferLargeHeapPages();
    tolvik::cli::prepareStandardStreams();
    // Scripts read stderr: it carries our one line on failure and nothing else, not Qt's own notices (such as
    // the offscreen platform's remarks about the session).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            print(stderr, oneLine(message));
    });
    std::unique_ptr<QCoreApplication> app;
    if (wantsPdf(argc, argv)) {
        // Nothing is ever shown: without a chosen platform, draw off screen so no display is needed. Windows'
        // own platform needs no display, and is the one the program ships.
#if !defined(Q_OS_WIN)
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    try {
        return run(QCoreApplication::arguments());
    } catch (const UsageError& e) {
        print(stderr, oneLine(e.message + u" Справка: tolvik --help"_s));
        return 2;
    } catch (const Failure& e) {
        print(stderr, oneLine(e.message));
        return 1;
    } catch (const Error& e) {
        print(stderr, oneLine(e.message()));
        return 1;
    } catch (const std::exception& e) {
        print(stderr, u"Не удалось выполнить команду: "_s + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
