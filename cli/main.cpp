// tolvik: the command-line companion. Lists, imports, exports and backs up the same data folder as the program,
// through the same core code, for people who keep their list up to date from scripts. It never changes what
// the program itself does.
#include "console.h"
#include "formats/backup.h"
#include "domain/errors.h"
#include "platform/heap.h"
#include "formats/importer.h"
#include "domain/people.h"
#include "domain/programs.h"
#include "formats/registry_people.h"
#include "store/store.h"
#include "domain/text.h"
#include "formats/xlsx_reader.h"
#include "reports/admission.h"
#include "reports/briefing_journal.h"
#include "formats/calendar.h"
#include "formats/export.h"
#include "reports/journal_pdf.h"
#include "reports/matrix.h"
#include "reports/medical_papers.h"
#include "reports/plan.h"
#include "reports/protocol_pdf.h"
#include "formats/registry.h"
#include "formats/save_io.h"
#include "formats/utf8_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

const QString kHelp = u"tolvik — командная строка Толвика: сроки по охране труда без окна программы.\n"
                      u"\n"
                      u"Использование:\n"
                      u"  tolvik list [--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]\n"
                      u"      Все требования по сроку, по строке на требование, поля через табуляцию:\n"
                      u"      сотрудник, требование, пройдено, периодичность, срок, дней осталось, статус.\n"
                      u"  tolvik import ФАЙЛ [--sheet N|ИМЯ]\n"
                      u"      Импорт сотрудников и требований из CSV или книги Excel (.xlsx, .xlsm), как в окне\n"
                      u"      «Импорт сотрудников» (ФИО; Должность; Требование; Дата; Периодичность). «-» — читать\n"
                      u"      со стандартного ввода. Из книги — первый видимый лист или указанный: номер с 1 или имя.\n"
                      u"  tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ]\n"
                      u"                [--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]\n"
                      u"      Файл, как его делает программа; без -o — под тем же именем в текущей папке.\n"
                      u"      list-xlsx — список сроков в Excel, matrix-xlsx и matrix-pdf — матрица «сотрудники ×\n"
                      u"      требования» (--department — только сотрудники этого подразделения).\n"
                      u"  tolvik export protocol|participants ОБУЧЕНИЕ [-o ПУТЬ]\n"
                      u"      Протокол проверки знаний (PDF) или список его участников (Excel); ОБУЧЕНИЕ — номер\n"
                      u"      протокола или идентификатор.\n"
                      u"  tolvik export registry [--from ДД.ММ.ГГГГ] [--to ДД.ММ.ГГГГ] [--session ОБУЧЕНИЕ]\n"
                      u"                [-o ПУТЬ]\n"
                      u"      Файл для реестра обученных по охране труда (XML); больше 5000 записей — в несколько\n"
                      u"      файлов: reg.xml, reg-2.xml, reg-3.xml… — один набор: части прежнего, большего\n"
                      u"      набора с тем же именем удаляются.\n"
                      u"  tolvik export briefing-journal --type induction|workplace [--department П] [--csv]\n"
                      u"                [-o ПУТЬ]\n"
                      u"      Журнал регистрации вводного инструктажа или инструктажа на рабочем месте (PDF, CSV).\n"
                      u"  tolvik export medical-list|referrals --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ [--csv] [-o ПУТЬ]\n"
                      u"      Поименный список на периодический медосмотр (PDF, CSV) или направления — по одному\n"
                      u"      на работника (PDF); в них те, чей осмотр приходится на этот срок.\n"
                      u"  tolvik session add --date ДД.ММ.ГГГГ --program ПРОГРАММА --protocol N [--hours Ч]\n"
                      u"                [--chair ФИО] [--member ФИО]... --passed ФИО|ID... [--failed ФИО|ID...]\n"
                      u"      Записать обучение и проверку знаний; сдавшим переносится дата требования.\n"
                      u"      ПРОГРАММА — номер в реестре (1–4, 6–29), fire или briefing.\n"
                      u"  tolvik session add --briefing induction|primary|repeat|unplanned|targeted --date ДД.ММ.ГГГГ\n"
                      u"                --instructor ФИО [--instructor-position Д] [--reason ТЕКСТ]\n"
                      u"                [--instructions №...] [--shifts N --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ]\n"
                      u"                --passed ФИО|ID...\n"
                      u"      Записать инструктаж: вводный, первичный, повторный, внеплановый или целевой;\n"
                      u"      первичный, повторный и внеплановый переносят дату инструктажа на рабочем месте.\n"
                      u"  tolvik session list\n"
                      u"      Обучения, новые первыми: идентификатор, дата, протокол, программа, участники, сдали.\n"
                      u"  tolvik employee list [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]\n"
                      u"      Сотрудники по ФИО, поля через табуляцию: идентификатор, ФИО, должность, подразделение,\n"
                      u"      табельный номер, СНИЛС, дата рождения, дата приёма, дата увольнения.\n"
                      u"  tolvik employee set ID|ФИО [--name ФИО] [--position Д] [--department П] [--number Н]\n"
                      u"                [--snils С] [--birth ДД.ММ.ГГГГ] [--sex м|ж] [--hired ДД.ММ.ГГГГ]\n"
                      u"                [--factors ПУНКТЫ]\n"
                      u"                [--surname Ф] [--first-name И] [--patronymic О]\n"
                      u"      Изменить только указанные поля; пустое значение («») очищает поле.\n"
                      u"  tolvik employee dismiss ID|ФИО [--date ДД.ММ.ГГГГ]\n"
                      u"      Уволить (без --date — сегодняшним днём): сотрудник уходит в архив со всеми сроками;\n"
                      u"      с датой позже сегодняшней он остаётся в списках до этого дня.\n"
                      u"  tolvik employee restore ID|ФИО\n"
                      u"      Вернуть уволенного из архива.\n"
                      u"  tolvik org show\n"
                      u"  tolvik org set [--name Н] [--inn И] [--kpp К] [--address А] [--officer ФИО]\n"
                      u"                [--officer-position Д] [--email Э] [--phone Т] [--okved К]\n"
                      u"                [--clinic Н] [--clinic-address А] [--clinic-ogrn О]\n"
                      u"      Реквизиты организации, ответственный за охрану труда и медицинская организация.\n"
                      u"  tolvik backup save ПУТЬ\n"
                      u"      Сохранить резервную копию всех данных. «-» — в стандартный вывод.\n"
                      u"  tolvik backup restore ПУТЬ --replace|--merge\n"
                      u"      Загрузить копию: заменить ею текущие данные или добавить её сотрудников к ним.\n"
                      u"\n"
                      u"Параметры:\n"
                      u"  --data-dir ПАПКА   папка данных (иначе TOLVIK_DATA_DIR или папка данных программы)\n"
                      u"  --date ДД.ММ.ГГГГ  считать сроки на этот день, а не на сегодня\n"
                      u"  -o, --output ПУТЬ  куда записать файл\n"
                      u"  --department П     только сотрудники этого подразделения\n"
                      u"  --dismissed        вместе с уволенными (без него они не попадают в списки и файлы)\n"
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

// A character that would act on a terminal instead of showing: C0 controls, DEL and C1 controls (an 8-bit CSI
// starts an escape sequence as ESC [ does).
bool isControl(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

enum class Tabs { asSpaces, kept };

// Text as it reaches a terminal or a pipe. Stored text may hold anything, and a control character in it would act on
// the terminal (an escape sequence colours what follows, moves the cursor, clears the screen), so it prints as \xNN;
// a backslash stays as it is. A line break would start a line of its own and a tab a field of its own: they print as
// spaces. `Tabs::kept` passes the tabs that separate the fields of a whole line.
QString terminalText(const QString& text, Tabs tabs) {
    const auto special = [tabs](QChar c) { return isControl(c) && (c != u'\t' || tabs == Tabs::asSpaces); };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!special(c))
            shown += c;
        else if (c == u'\t' || c == u'\n' || c == u'\r')
            shown += u' ';
        else
            shown += u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
    }
    return shown;
}

// One field of a tab-separated line, or stored text inside a message.
QString field(const QString& text) {
    return terminalText(text, Tabs::asSpaces);
}

// Every line goes out through here, so stored text inside a message cannot act on the terminal either.
void print(std::FILE* stream, const QString& text) {
    const QString shown = terminalText(text, Tabs::kept);
    const QString line = shown + u'\n';
    if (cli::writeToConsole(stream, {reinterpret_cast<const char16_t*>(line.utf16()), size_t(line.size())}))
        return;
    const QByteArray utf8 = shown.toUtf8();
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
    bool replace = false;
    bool merge = false;
    bool help = false;
    bool dismissed = false;
    QString department;
    std::map<QString, QString> fields; // the values of `employee set` and `org set`, by option name
    // Training sessions and the register
    QString program;
    QString protocol;
    std::optional<int> hours;
    QString chair;
    QStringList members;
    QStringList passed;
    QStringList failed;
    std::optional<DateTime> from;
    std::optional<DateTime> to;
    QString session;
    // Briefings and their journals
    QString briefing;
    QString instructor;
    QString instructorPosition;
    QString reason;
    QStringList instructions;
    std::optional<int> shifts;
    QString type;
    bool csv = false;
    QStringList given; // options named on the line, to refuse those that do not belong to the command
};

// The options that set one field of a record: the command checks which belong to it.
const QStringList kEmployeeOptions = {u"--name"_s,    u"--position"_s,   u"--department"_s, u"--number"_s,
                                      u"--snils"_s,   u"--birth"_s,      u"--sex"_s,        u"--hired"_s,
                                      u"--surname"_s, u"--first-name"_s, u"--patronymic"_s, u"--factors"_s};
const QStringList kOrgOptions = {
    u"--name"_s,  u"--inn"_s,   u"--kpp"_s,   u"--address"_s, u"--officer"_s,        u"--officer-position"_s,
    u"--email"_s, u"--phone"_s, u"--okved"_s, u"--clinic"_s,  u"--clinic-address"_s, u"--clinic-ogrn"_s};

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
        } else if (arg == u"--program" || arg == u"--protocol" || arg == u"--chair" || arg == u"--session") {
            const QString text = trimmed(take(arg));
            if (text.isEmpty())
                throw UsageError{u"После «"_s + arg + u"» нужно значение."_s};
            (arg == u"--program"    ? o.program
             : arg == u"--protocol" ? o.protocol
             : arg == u"--chair"    ? o.chair
                                    : o.session) = text;
            o.given << arg;
        } else if (arg == u"--hours") {
            const QString text = take(arg);
            bool ok = false;
            const int hours = text.toInt(&ok);
            if (!ok || hours <= 0 || hours > 10000)
                throw UsageError{u"Не понятно число часов «"_s + text + u"»."_s};
            o.hours = hours;
            o.given << arg;
        } else if (arg == u"--briefing" || arg == u"--instructor" || arg == u"--type") {
            const QString text = trimmed(take(arg));
            if (text.isEmpty())
                throw UsageError{u"После «"_s + arg + u"» нужно значение."_s};
            (arg == u"--briefing" ? o.briefing : arg == u"--instructor" ? o.instructor : o.type) = text;
            o.given << arg;
        } else if (arg == u"--instructor-position" || arg == u"--reason") {
            (arg == u"--reason" ? o.reason : o.instructorPosition) = trimmed(take(arg));
            o.given << arg;
        } else if (arg == u"--instructions") {
            // One or more numbers: every word up to the next option.
            if (hasInline)
                o.instructions << trimmed(inlineValue);
            while (!hasInline && i + 1 < args.size() && !args[i + 1].startsWith(u'-'))
                o.instructions << trimmed(args[++i]);
            o.instructions.removeAll(QString());
            if (o.instructions.isEmpty())
                throw UsageError{u"После «--instructions» нужны номера инструкций."_s};
            o.given << arg;
        } else if (arg == u"--shifts") {
            const QString text = take(arg);
            bool ok = false;
            const int shifts = text.toInt(&ok);
            if (!ok || shifts <= 0 || shifts > 1000)
                throw UsageError{u"Не понятно число смен «"_s + text + u"»."_s};
            o.shifts = shifts;
            o.given << arg;
        } else if (arg == u"--csv") {
            o.csv = true;
            o.given << arg;
        } else if (arg == u"--member") {
            o.members << trimmed(take(arg));
            o.given << arg;
        } else if (arg == u"--passed" || arg == u"--failed") {
            // One or more people: every word up to the next option.
            QStringList& list = arg == u"--passed" ? o.passed : o.failed;
            if (hasInline)
                list << inlineValue;
            while (!hasInline && i + 1 < args.size() && !args[i + 1].startsWith(u'-'))
                list << args[++i];
            if (list.isEmpty())
                throw UsageError{u"После «"_s + arg + u"» нужны сотрудники: ФИО или идентификатор."_s};
            o.given << arg;
        } else if (arg == u"--from" || arg == u"--to") {
            const QString text = take(arg);
            const auto date = parseDate(text);
            if (!date)
                throw UsageError{u"Не понятна дата «"_s + text + u"»: нужна в виде ДД.ММ.ГГГГ."_s};
            (arg == u"--from" ? o.from : o.to) = date;
            o.given << arg;
        } else if (arg == u"--department") {
            o.department = trimmed(take(arg));
            o.fields[arg] = o.department;
            o.given << arg;
        } else if (arg == u"--dismissed") {
            o.dismissed = true;
            o.given << arg;
        } else if (kEmployeeOptions.contains(arg) || kOrgOptions.contains(arg)) {
            o.fields[arg] = trimmed(take(arg));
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
        if (hasInline && (arg == u"-h" || arg == u"--help" || arg == u"--replace" || arg == u"--merge" ||
                          arg == u"--dismissed" || arg == u"--csv"))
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
    } catch (const FormatError& e) {
        // What the record itself cannot take (a date out of range): nothing was written.
        throw Failure{e.message() + u'.'};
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

// A hint to bring memory into the cache before it is read.
void prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

PeopleFilter filterOf(const Options& o) {
    // Who is dismissed is as of today, whatever day the deadlines are counted for.
    return PeopleFilter{o.department, o.dismissed};
}

int runList(const Options& o) {
    allowOnly(o, {u"--date"_s, u"--department"_s, u"--dismissed"_s}, u"list"_s);
    expectWords(o, 1, u"tolvik list [--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s);
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        throw Failure{u"Не удалось писать в стандартный вывод."_s};
    Utf8Writer out(0, &stdOut); // 60,000 lines go out as they are made
    const QString nobody = u"—"_s;
    std::unordered_map<int, QString> periods; // a handful of distinct periods over all the rows
    std::vector<DueRow> rows = store->sortedRows();
    keepCovered(rows, store->employees(), filterOf(o));
    // The rows go by due date, not in the order their records lie in memory: the records of the rows a little
    // ahead are fetched while this one is written, instead of each one being waited for.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + kAhead < rows.size()) {
            prefetch(rows[i + kAhead].item);
            prefetch(rows[i + kAhead].person);
        }
        if (i + kAhead / 2 < rows.size() && rows[i + kAhead / 2].person)
            prefetch(rows[i + kAhead / 2].person->name.constData());
        const auto& [item, e] = rows[i];
        const auto due = item->dueAt();
        const auto days = due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt;
        out.append(field(e ? e->name : nobody));
        out.append('\t');
        out.append(field(item->title));
        out.append('\t');
        out.appendDate(item->passedAt);
        out.append('\t');
        auto period = periods.find(item->periodMonths);
        if (period == periods.end())
            period = periods.emplace(item->periodMonths, periodLabel(item->periodMonths)).first;
        out.append(period->second);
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

// Writes what `write` makes to `path` and says where; the program's prefix goes in front of a failure.
void writeOutput(const AppStore& store, const QString& path, const std::function<void(QIODevice&)>& write) {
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
    if (file.write(bytes) != bytes.size())
        throw IoError(file.errorString());
}

// A session named on the command line: its id, else its protocol number (the newest session of that number).
SessionPtr findSession(const AppStore& store, const QString& name) {
    if (const SessionPtr s = store.session(name))
        return s;
    SessionPtr found;
    for (const SessionPtr& s : store.sessions())
        if (s->protocolNumber == name && (!found || dayNumber(s->date) >= dayNumber(found->date)))
            found = s;
    if (!found)
        throw Failure{u"Нет обучения с протоколом или идентификатором «"_s + name + u"»."_s};
    return found;
}

QString outputPath(const Options& o, const QString& name) {
    return o.output.isEmpty() ? QDir::current().filePath(name) : o.output;
}

// A session's protocol (PDF) or its participants (a workbook).
int runExportSession(const Options& o, bool participants) {
    const QString kind = participants ? u"participants"_s : u"protocol"_s;
    allowOnly(o, {u"-o"_s}, u"export "_s + kind);
    expectWords(o, 3, u"tolvik export "_s + kind + u" ОБУЧЕНИЕ [-o ПУТЬ]"_s);
    const auto store = openStore(o, false);
    const SessionPtr session = findSession(*store, o.words[2]);
    const ProtocolData data = protocolData(*store, *session);
    writeOutput(*store, outputPath(o, participants ? participantsFileName(*session) : protocolFileName(*session)),
                [&](QIODevice& file) { writeBytes(file, participants ? participantsXlsx(data) : protocolPdf(data)); });
    return 0;
}

int runExportRegistry(const Options& o) {
    allowOnly(o, {u"-o"_s, u"--from"_s, u"--to"_s, u"--session"_s}, u"export registry"_s);
    expectWords(o, 2, u"tolvik export registry [--from ДД.ММ.ГГГГ] [--to ДД.ММ.ГГГГ] [--session ОБУЧЕНИЕ] [-o ПУТЬ]"_s);
    const auto store = openStore(o, false);
    std::vector<RegistryRecord> records;
    if (!o.session.isEmpty()) {
        if (o.from || o.to)
            throw UsageError{u"Укажите либо --session, либо период (--from, --to)."_s};
        records = registryRecords(*store, *findSession(*store, o.session));
    } else {
        records = registryRecords(*store, o.from, o.to);
    }
    RegistryFiles files;
    try {
        files = writeRegistry(records, outputPath(o, u"reg.xml"_s), store->dataDir());
    } catch (const FormatError& e) {
        throw Failure{e.message()};
    } catch (const Error& e) {
        throw Failure{u"Не удалось сохранить: "_s + e.message()};
    }
    if (!files.warning.isEmpty())
        print(stderr, files.warning);
    for (const QString& path : files.paths)
        print(stdout, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    return 0;
}

// The list and the matrix as workbooks, and the matrix as a PDF.
int runWorkbookExport(const Options& o, const QString& kind) {
    const bool matrix = kind != u"list-xlsx";
    allowOnly(o,
              matrix ? QStringList{u"--date"_s, u"-o"_s, u"--department"_s}
                     : QStringList{u"--date"_s, u"-o"_s, u"--department"_s, u"--dismissed"_s},
              u"export "_s + kind);
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    if (matrix && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    MatrixFilter filter;
    if (matrix && o.given.contains(u"--department"_s)) {
        const QString wanted = trimmed(o.department);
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
    writeOutput(*store, path, [&](QIODevice& file) {
        if (output == OutputKind::listXlsx)
            writeBytes(file, Exporter::xlsxBytes(*store, now, filterOf(o)));
        else if (output == OutputKind::matrixXlsx)
            writeBytes(file, Matrix::xlsxBytes(Matrix::build(*store, now, filter)));
        else
            writeBytes(file, Matrix::pdfBytes(*store, Matrix::build(*store, now, filter), now,
                                              filter.department.value_or(QString())));
    });
    return 0;
}

int runExportBriefingJournal(const Options& o) {
    allowOnly(o, {u"-o"_s, u"--type"_s, u"--department"_s, u"--csv"_s}, u"export briefing-journal"_s);
    const QString usage =
        u"tolvik export briefing-journal --type induction|workplace [--department П] [--csv] [-o ПУТЬ]"_s;
    expectWords(o, 2, usage);
    const auto kind = briefingJournalKind(o.type);
    if (!kind)
        throw UsageError{(o.type.isEmpty() ? u"Укажите вид журнала. "_s : u"Нет журнала «"_s + o.type + u"». "_s) +
                         u"Нужно так: "_s + usage};
    const auto store = openStore(o, false);
    QString department = o.department;
    for (const QString& d : departments(store->employees()))
        if (normalizedName(d) == normalizedName(department))
            department = d;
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

int runExportMedical(const Options& o, bool referrals) {
    const QString command = referrals ? u"referrals"_s : u"medical-list"_s;
    allowOnly(o,
              referrals ? QStringList{u"-o"_s, u"--from"_s, u"--to"_s}
                        : QStringList{u"-o"_s, u"--from"_s, u"--to"_s, u"--csv"_s},
              u"export "_s + command);
    const QString usage = u"tolvik export "_s + command + u" --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ"_s +
                          (referrals ? QString() : u" [--csv]"_s) + u" [-o ПУТЬ]"_s;
    expectWords(o, 2, usage);
    if (!o.from || !o.to)
        throw UsageError{u"Укажите срок: --from и --to. Нужно так: "_s + usage};
    if (dayNumber(*o.to) < dayNumber(*o.from))
        throw UsageError{u"Конец срока (--to) раньше его начала (--from)."_s};
    const auto store = openStore(o, false);
    const MedicalList list = medicalList(*store, *o.from, *o.to);
    if (list.count() == 0)
        throw Failure{nobodyDueText(*o.to)};
    const OutputKind output = o.csv ? OutputKind::medicalListCsv : OutputKind::medicalListPdf;
    const QString name = referrals ? referralsFileName(*o.from, *o.to) : medicalListFileName(*o.from, *o.to, output);
    writeOutput(*store, outputPath(o, name), [&](QIODevice& file) {
        if (referrals) {
            writeReferralsPdf(list, file);
            return;
        }
        writeBytes(file, o.csv ? medicalListCsv(list) : medicalListPdf(list, store->now()));
    });
    return 0;
}

int runExport(const Options& o) {
    if (o.words.size() >= 2 && o.words[1] == u"briefing-journal")
        return runExportBriefingJournal(o);
    if (o.words.size() >= 2 && (o.words[1] == u"medical-list" || o.words[1] == u"referrals"))
        return runExportMedical(o, o.words[1] == u"referrals");
    if (o.words.size() >= 2 && (o.words[1] == u"protocol" || o.words[1] == u"participants"))
        return runExportSession(o, o.words[1] == u"participants");
    if (o.words.size() >= 2 && o.words[1] == u"registry")
        return runExportRegistry(o);
    const QString usage = u"tolvik export csv|ics|journal|plan|admission|list-xlsx|matrix-xlsx|matrix-pdf [-o ПУТЬ] "
                          u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s;
    expectWords(o, 2, usage);
    const QString kind = o.words[1];
    if (kind == u"list-xlsx" || kind == u"matrix-xlsx" || kind == u"matrix-pdf")
        return runWorkbookExport(o, kind);
    allowOnly(o, {u"--date"_s, u"-o"_s, u"--department"_s, u"--dismissed"_s}, u"export "_s + kind);
    struct Pdf {
        const char16_t* kind;
        OutputKind output;
        QByteArray (*build)(const AppStore&, const DateTime&, const PeopleFilter&);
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
    PeopleFilter filter = filterOf(o);
    // The reports name the department as the records spell it, not as it was typed.
    for (const QString& department : departments(store->employees()))
        if (normalizedName(department) == normalizedName(filter.department))
            filter.department = department;
    if (pdf && pdf->needsEmployees && store->employees().empty())
        throw Failure{u"Сначала добавьте сотрудников."_s};
    if (!filter.department.isEmpty() && coveredEmployees(store->employees(), filter).empty())
        throw Failure{u"В подразделении «"_s + filter.department + u"» нет сотрудников."_s};
    if (kind == u"ics" && CalendarExport::count(*store, filter) == 0)
        throw Failure{u"Нет требований со сроком — добавлять в календарь нечего."_s};
    const QString name = outputFileName(pdf ? pdf->output : csv ? OutputKind::listCsv : OutputKind::calendar, now);
    const QString path = o.output.isEmpty() ? QDir::current().filePath(name) : o.output;
    try {
        checkOutputTarget(path, store->dataDir());
        if (kind == u"journal") {
            // 600,000 rows make some 80 MB of PDF: written page by page as it is painted.
            writeFileAtomically(path, [&](QIODevice& file) { JournalPdf::writePdf(*store, now, file, filter); });
        } else if (pdf) {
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
            print(stdout, saving([&] { return Backup::merge(*store, data); }).summary());
        }
        return 0;
    }
    throw UsageError{u"Нужно так: "_s + usage};
}

// The employee a command names: by id, else by the full name as names are matched (case and spaces aside).
EmployeePtr findEmployee(const AppStore& store, const QString& idOrName) {
    if (const EmployeePtr e = store.employee(idOrName))
        return e;
    const QString key = normalizedName(idOrName);
    std::vector<EmployeePtr> found;
    for (const EmployeePtr& e : store.employees())
        if (normalizedName(e->name) == key)
            found.push_back(e);
    if (found.empty())
        throw Failure{u"Сотрудник «"_s + idOrName + u"» не найден."_s};
    if (found.size() > 1) {
        QStringList ids;
        for (const EmployeePtr& e : found)
            ids << e->id;
        throw Failure{u"Сотрудников с ФИО «"_s + idOrName + u"» несколько, укажите идентификатор: "_s +
                      ids.join(u", "_s) + u'.'};
    }
    return found.front();
}

QString dayText(const std::optional<DateTime>& day) {
    return day ? formatDate(*day) : QString();
}

std::optional<DateTime> dayOption(const QString& option, const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const auto day = parseDate(text);
    if (!day)
        throw UsageError{u"Не понятна дата «"_s + text + u"» в «"_s + option + u"»: нужна в виде ДД.ММ.ГГГГ."_s};
    return day;
}

void saveEmployee(AppStore& store, const Employee& e) {
    try {
        store.updateEmployee(e);
    } catch (const FormatError& error) {
        throw Failure{e.name + u": "_s + error.message() + u'.'};
    } catch (const StoreError& error) {
        throw Failure{u"Не удалось сохранить: "_s + error.message()};
    }
}

int runEmployee(const Options& o) {
    const QString usage = u"tolvik employee list|set|dismiss|restore …"_s;
    if (o.words.size() < 2)
        throw UsageError{u"Нужно так: "_s + usage};
    const QString action = o.words[1];
    if (action == u"list") {
        allowOnly(o, {u"--department"_s, u"--dismissed"_s}, u"employee list"_s);
        expectWords(o, 2, u"tolvik employee list [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s);
        const auto store = openStore(o, false);
        std::vector<EmployeePtr> people = coveredEmployees(store->employees(), filterOf(o));
        std::stable_sort(people.begin(), people.end(),
                         [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });
        for (const EmployeePtr& e : people)
            print(stdout, QStringList{field(e->id), field(e->name), field(e->position), field(e->department),
                                      field(e->personnelNumber), field(formatSnils(e->snils)), dayText(e->birthDate),
                                      dayText(e->hireDate), dayText(e->dismissalDate)}
                              .join(u'\t'));
        return 0;
    }
    if (action == u"set") {
        allowOnly(o, kEmployeeOptions, u"employee set"_s);
        expectWords(o, 3, u"tolvik employee set ID|ФИО --department П --snils С --birth ДД.ММ.ГГГГ …"_s);
        if (o.fields.empty())
            throw UsageError{u"Не указано, что изменить: например, --department или --snils."_s};
        const auto store = openStore(o, true);
        Employee e = *findEmployee(*store, o.words[2]);
        NameParts parts = nameParts(e);
        bool partsGiven = false;
        for (const auto& [option, value] : o.fields) {
            if (option == u"--name") {
                if (value.isEmpty())
                    throw UsageError{u"ФИО не может быть пустым."_s};
                e.name = value;
            } else if (option == u"--position") {
                e.position = value;
            } else if (option == u"--factors") {
                e.harmfulFactors = value;
            } else if (option == u"--department") {
                e.department = value;
            } else if (option == u"--number") {
                e.personnelNumber = value;
            } else if (option == u"--snils") {
                if (!value.isEmpty() && !snilsProblem(value).isEmpty())
                    throw UsageError{snilsProblem(value) + u": «"_s + value + u"»."_s};
                e.snils = digitsOnly(value);
            } else if (option == u"--birth") {
                e.birthDate = dayOption(option, value);
            } else if (option == u"--hired") {
                e.hireDate = dayOption(option, value);
            } else if (option == u"--sex") {
                e.sex = parseSex(value);
                if (!value.isEmpty() && e.sex.isEmpty())
                    throw UsageError{u"Пол — «м» или «ж», а не «"_s + value + u"»."_s};
            } else {
                partsGiven = true;
                (option == u"--surname"      ? parts.surname
                 : option == u"--first-name" ? parts.firstName
                                             : parts.patronymic) = value;
            }
        }
        // A new full name splits anew unless its parts are given too.
        if (partsGiven)
            setNameParts(e, parts);
        else if (o.fields.count(u"--name"_s))
            setNameParts(e, splitFullName(e.name));
        saveEmployee(*store, e);
        print(stdout, u"Сохранено: "_s + e.name);
        return 0;
    }
    if (action == u"dismiss" || action == u"restore") {
        const bool dismiss = action == u"dismiss";
        allowOnly(o, dismiss ? QStringList{u"--date"_s} : QStringList{}, u"employee "_s + action);
        expectWords(o, 3,
                    dismiss ? u"tolvik employee dismiss ID|ФИО [--date ДД.ММ.ГГГГ]"_s
                            : u"tolvik employee restore ID|ФИО"_s);
        // --date is the day of the dismissal, not a day to count from: the checks are made against today.
        Options opened = o;
        opened.date.reset();
        const auto store = openStore(opened, true);
        Employee e = *findEmployee(*store, o.words[2]);
        if (dismiss)
            e.dismissalDate = o.date.value_or(store->now()).atMidnight();
        else
            e.dismissalDate.reset();
        saveEmployee(*store, e);
        if (!dismiss)
            print(stdout, e.name + u" возвращён(а) из архива."_s);
        else if (e.dismissed(store->now()))
            print(stdout, e.name + u" уволен(а) "_s + formatDate(*e.dismissalDate) + u" и перенесён(а) в архив."_s);
        else
            print(stdout, e.name + u" будет уволен(а) "_s + formatDate(*e.dismissalDate) +
                              u"; до этого дня остаётся в списке."_s);
        return 0;
    }
    throw UsageError{u"Нужно так: "_s + usage};
}

int runOrg(const Options& o) {
    const QString usage = u"tolvik org show или tolvik org set --inn И --name Н …"_s;
    if (o.words.size() != 2)
        throw UsageError{u"Нужно так: "_s + usage};
    if (o.words[1] == u"show") {
        allowOnly(o, {}, u"org show"_s);
        const auto store = openStore(o, false);
        const Organisation& org = store->organisation();
        const std::pair<QString, QString> lines[] = {{u"Название"_s, org.name},
                                                     {u"ИНН"_s, org.inn},
                                                     {u"КПП"_s, org.kpp},
                                                     {u"Адрес"_s, org.address},
                                                     {u"Ответственный за охрану труда"_s, org.safetyOfficerName},
                                                     {u"Должность ответственного"_s, org.safetyOfficerPosition}};
        for (const auto& [label, value] : lines)
            print(stdout, label + u'\t' + field(value));
        // The referral's details, added later, only when set: the lines scripts read stay as they were.
        const std::pair<QString, QString> referral[] = {{u"Электронная почта"_s, org.email},
                                                        {u"Телефон"_s, org.phone},
                                                        {u"ОКВЭД"_s, org.okved},
                                                        {u"Медицинская организация"_s, org.clinicName},
                                                        {u"Адрес медицинской организации"_s, org.clinicAddress},
                                                        {u"ОГРН медицинской организации"_s, org.clinicOgrn}};
        for (const auto& [label, value] : referral)
            if (!value.isEmpty())
                print(stdout, label + u'\t' + field(value));
        for (const CommissionMember& m : org.commission)
            print(stdout,
                  u"Комиссия\t"_s + field(m.name) + u'\t' + field(m.position) + u'\t' + commissionRoleTitle(m.role));
        return 0;
    }
    if (o.words[1] != u"set")
        throw UsageError{u"Нужно так: "_s + usage};
    allowOnly(o, kOrgOptions, u"org set"_s);
    if (o.fields.empty())
        throw UsageError{u"Не указано, что изменить: например, --inn или --name."_s};
    const auto store = openStore(o, true);
    Organisation org = store->organisation();
    for (const auto& [option, value] : o.fields) {
        static const std::pair<const char16_t*, QString Organisation::*> targets[] = {
            {u"--name", &Organisation::name},
            {u"--inn", &Organisation::inn},
            {u"--kpp", &Organisation::kpp},
            {u"--address", &Organisation::address},
            {u"--officer", &Organisation::safetyOfficerName},
            {u"--officer-position", &Organisation::safetyOfficerPosition},
            {u"--email", &Organisation::email},
            {u"--phone", &Organisation::phone},
            {u"--okved", &Organisation::okved},
            {u"--clinic", &Organisation::clinicName},
            {u"--clinic-address", &Organisation::clinicAddress},
            {u"--clinic-ogrn", &Organisation::clinicOgrn},
        };
        for (const auto& [name, member] : targets)
            if (option == QStringView(name))
                org.*member = value;
    }
    try {
        store->setOrganisation(org);
    } catch (const FormatError& error) {
        throw Failure{error.message() + u'.'};
    } catch (const StoreError& error) {
        throw Failure{u"Не удалось сохранить: "_s + error.message()};
    }
    print(stdout, u"Реквизиты организации сохранены."_s);
    return 0;
}

QStringList briefingKeys() {
    QStringList keys;
    for (const BriefingType& t : briefingTypes())
        keys << t.key;
    return keys;
}

// `session add --briefing`: a briefing is a session of the workplace-briefing programme with a type.
int runBriefingAdd(const Options& o) {
    allowOnly(o,
              {u"--briefing"_s, u"--date"_s, u"--instructor"_s, u"--instructor-position"_s, u"--reason"_s,
               u"--instructions"_s, u"--shifts"_s, u"--from"_s, u"--to"_s, u"--passed"_s},
              u"session add --briefing"_s);
    expectWords(o, 2, u"tolvik session add --briefing ВИД --date ДД.ММ.ГГГГ --instructor ФИО --passed ФИО|ID..."_s);
    if (!briefingKeys().contains(o.briefing))
        throw UsageError{u"Нет вида инструктажа «"_s + o.briefing + u"»: нужен один из "_s +
                         briefingKeys().join(u", "_s) + u'.'};
    if (!o.date)
        throw UsageError{u"Укажите дату инструктажа: --date ДД.ММ.ГГГГ."_s};
    if (o.instructor.isEmpty())
        throw UsageError{u"Укажите инструктирующего: --instructor ФИО."_s};
    if (o.passed.isEmpty())
        throw UsageError{u"Укажите инструктируемых: --passed ФИО|ID...."_s};
    const bool internship = o.shifts || o.from || o.to;
    if (internship && o.briefing != u"primary")
        throw UsageError{u"Стажировка (--shifts, --from, --to) бывает только после первичного инструктажа."_s};
    if (o.from && o.to && dayNumber(*o.to) < dayNumber(*o.from))
        throw UsageError{u"Стажировка не может кончиться раньше, чем началась."_s};
    Options opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    TrainingSession s;
    s.date = *o.date;
    s.program = kBriefingProgram;
    s.briefingType = o.briefing;
    s.instructorName = o.instructor;
    s.instructorPosition = o.instructorPosition;
    s.briefingReason = o.reason;
    s.instructions = o.instructions.join(u", "_s);
    s.internshipShifts = o.shifts.value_or(0);
    s.internshipFrom = o.from;
    s.internshipTo = o.to;
    QSet<QString> seen;
    for (const QString& name : o.passed) {
        const EmployeePtr e = findEmployee(*store, name);
        if (seen.contains(e->id))
            throw Failure{u"Сотрудник «"_s + e->name + u"» указан дважды."_s};
        seen.insert(e->id);
        s.participants.push_back(SessionParticipant{e->id, e->name, e->position, true, {}, {}, {}});
    }
    const SessionPtr stored = saving([&] { return store->addSession(s); });
    int moved = 0;
    for (const SessionParticipant& p : stored->participants)
        moved += p.itemId.isEmpty() ? 0 : 1;
    print(stdout, u"Инструктаж записан: "_s + stored->id + u". Инструктируемых: "_s +
                      QString::number(s.participants.size()) + u", сроков обновлено: "_s + QString::number(moved) +
                      u'.');
    return 0;
}

int runSession(const Options& o) {
    const QString usage = u"tolvik session add … или tolvik session list"_s;
    if (o.words.size() < 2)
        throw UsageError{u"Нужно так: "_s + usage};
    const QString action = o.words[1];
    if (action == u"list") {
        allowOnly(o, {}, u"session list"_s);
        expectWords(o, 2, u"tolvik session list"_s);
        const auto store = openStore(o, false);
        std::vector<SessionPtr> sessions = store->sessions();
        std::stable_sort(sessions.begin(), sessions.end(), [](const SessionPtr& a, const SessionPtr& b) {
            return dayNumber(a->date) > dayNumber(b->date);
        });
        for (const SessionPtr& s : sessions)
            print(stdout, QStringList{field(s->id), formatDate(s->date), field(s->protocolNumber),
                                      field(programLabel(s->program)), QString::number(s->participants.size()),
                                      QString::number(s->passedCount())}
                              .join(u'\t'));
        return 0;
    }
    if (action != u"add")
        throw UsageError{u"Нужно так: "_s + usage};
    if (o.given.contains(u"--briefing"_s))
        return runBriefingAdd(o);
    allowOnly(o,
              {u"--date"_s, u"--program"_s, u"--protocol"_s, u"--hours"_s, u"--chair"_s, u"--member"_s, u"--passed"_s,
               u"--failed"_s},
              u"session add"_s);
    expectWords(o, 2, u"tolvik session add --date ДД.ММ.ГГГГ --program ПРОГРАММА --protocol N --passed ФИО|ID..."_s);
    if (!o.date)
        throw UsageError{u"Укажите дату обучения: --date ДД.ММ.ГГГГ."_s};
    const TrainingProgram* program = programByKey(o.program);
    if (!program)
        throw UsageError{o.program.isEmpty() ? u"Укажите программу: --program с номером в реестре, fire или briefing."_s
                                             : u"Нет программы «"_s + o.program +
                                                   u"»: нужен номер в реестре (1–4, 6–29), fire или briefing."_s};
    if (o.protocol.isEmpty())
        throw UsageError{u"Укажите номер протокола: --protocol N."_s};
    if (o.passed.isEmpty() && o.failed.isEmpty())
        throw UsageError{u"Укажите участников: --passed ФИО|ID... и/или --failed ФИО|ID...."_s};
    // The date is the session's, not the clock's: the change log says when the session was recorded.
    Options opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    TrainingSession s;
    s.date = *o.date;
    s.program = program->key;
    s.protocolNumber = o.protocol;
    s.hours = o.hours.value_or(0);
    s.commission = standingCommission(*store);
    if (!o.chair.isEmpty() || !o.members.isEmpty()) {
        s.commission.clear();
        if (!o.chair.isEmpty())
            s.commission.push_back(SessionCommissionMember{o.chair, QString(), kChairRole});
        for (const QString& m : o.members)
            if (!m.isEmpty())
                s.commission.push_back(SessionCommissionMember{m, QString(), kMemberRole});
    }
    QSet<QString> seen;
    for (const auto& [list, passed] : {std::pair{&o.passed, true}, std::pair{&o.failed, false}})
        for (const QString& name : *list) {
            const EmployeePtr e = findEmployee(*store, name);
            if (seen.contains(e->id))
                throw Failure{u"Сотрудник «"_s + e->name + u"» указан дважды."_s};
            seen.insert(e->id);
            s.participants.push_back(SessionParticipant{e->id, e->name, e->position, passed, {}, {}, {}});
        }
    const SessionPtr stored = saving([&] { return store->addSession(s); });
    int moved = 0;
    for (const SessionParticipant& p : stored->participants)
        moved += p.itemId.isEmpty() ? 0 : 1;
    print(stdout, u"Обучение записано: "_s + stored->id + u". Участников: "_s + QString::number(s.participants.size()) +
                      u", сдали: "_s + QString::number(stored->passedCount()) + u", сроков обновлено: "_s +
                      QString::number(moved) + u'.');
    return 0;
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
    if (command == u"session")
        return runSession(o);
    if (command == u"employee")
        return runEmployee(o);
    if (command == u"org")
        return runOrg(o);
    throw UsageError{u"Нет такой команды «"_s + command + u"»."_s};
}

// The PDF reports need Qt's GUI part for their fonts; every other command starts without it.
bool wantsPdf(int argc, char** argv) {
    bool exporting = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "export")
            exporting = true;
        else if (exporting && (arg == "journal" || arg == "plan" || arg == "admission" || arg == "protocol" ||
                               arg == "matrix-pdf" || arg == "briefing-journal" || arg == "medical-list" ||
                               arg == "referrals"))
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
