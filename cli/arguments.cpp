/*
 * Turns the raw argument list into an Arguments record in one pass from left to right, or throws
 * UsageError at the first option it cannot accept. Anything that is not an option goes into
 * `words`; an option stores its converted value and, apart from the data folder, the server and
 * help, adds its name to `given`, which runCommand later checks against what the command takes.
 * When an option is repeated, single values keep the last one and lists gather them. The command
 * itself is not looked up here, though a first word `ppe` changes what --to means.
 */
#include "arguments.h"

#include "domain/ppe.h"
#include "domain/text.h"
#include "formats/importer.h"

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// The options that set one field of a record, kept by name in Arguments::fields (`employee set`, `org set`); which
// of them a command takes is in its declaration.
const QStringList kFieldOptions = {u"--name"_s,
                                   u"--position"_s,
                                   u"--number"_s,
                                   u"--snils"_s,
                                   u"--birth"_s,
                                   u"--sex"_s,
                                   u"--hired"_s,
                                   u"--surname"_s,
                                   u"--first-name"_s,
                                   u"--patronymic"_s,
                                   u"--factors"_s,
                                   u"--inn"_s,
                                   u"--kpp"_s,
                                   u"--address"_s,
                                   u"--officer"_s,
                                   u"--officer-position"_s,
                                   u"--email"_s,
                                   u"--phone"_s,
                                   u"--okved"_s,
                                   u"--clinic"_s,
                                   u"--clinic-address"_s,
                                   u"--clinic-ogrn"_s,
                                   u"--height"_s,
                                   u"--clothing-size"_s,
                                   u"--shoe-size"_s,
                                   u"--head-size"_s,
                                   u"--respirator-size"_s,
                                   u"--glove-size"_s};

} // namespace

DateTime dateArgument(const QString& text, const QString& option) {
    // Starts as a shape error and is handed to parseDate, so that the code below can tell a day
    // the calendar lacks, such as 30 February, from text that is no date at all.
    DateFault fault = DateFault::shape;
    if (const std::optional<DateTime> date = parseDate(text, fault))
        return *date;
    // Empty unless the caller names the option, as --document-date does; the message then leaves
    // the place out.
    const QString where = option.isEmpty() ? QString() : u" в «"_s + option + u"»"_s;
    if (fault == DateFault::noSuchDay)
        throw UsageError{u"Такой даты нет: «"_s + text + u"»"_s + where + u"."_s};
    throw UsageError{u"Не понятна дата «"_s + text + u"»"_s + where + u": нужна в виде ДД.ММ.ГГГГ."_s};
}

Arguments parseArguments(const QStringList& args) {
    Arguments o;
    // Takes the word after the option and moves the caller's index onto it, so the loop's own
    // increment then steps past it. The word is taken whatever it starts with: `--note -5` stores
    // «-5», and `--name --sex` makes «--sex» the name.
    auto value = [&args](qsizetype& i, const QString& name) {
        if (i + 1 >= args.size())
            throw UsageError{u"После «"_s + name + u"» нужно значение."_s};
        return args[++i];
    };
    // Set by a bare `--`. From then on everything is a word, which lets through a file name such
    // as `-list.csv` that would otherwise be refused as an unknown option.
    bool positionalOnly = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        // A lone `-` counts as a word because commands take it as a path: `backup save -` writes
        // to standard output.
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
        // Only a long option can carry its value after `=`, and the split is at the first one, so
        // "--server=host=db dbname=tolvik" gives the value `host=db dbname=tolvik`. `-o=x` is not
        // split and ends as an unknown option.
        if (arg.startsWith(u"--") && arg.contains(u'=')) {
            const qsizetype eq = arg.indexOf(u'=');
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasInline = true;
        }
        // Call it at most once per option: without an inline value each call consumes another
        // word. An inline value may be empty (`--sheet=`), so a branch that needs text has to
        // check for it.
        auto take = [&](const QString& name) { return hasInline ? inlineValue : value(i, name); };
        if (arg == u"-h" || arg == u"--help") {
            o.help = true;
        } else if (arg == u"--data-dir") {
            // Not added to `given`, so allowOnly lets it pass with any command; the same goes for
            // --server and help.
            o.dataDir = take(arg);
            if (o.dataDir.isEmpty())
                throw UsageError{u"Папка данных не указана."_s};
        } else if (arg == u"--server") {
            o.server = take(arg);
            if (o.server.trimmed().isEmpty())
                throw UsageError{u"Строка подключения к серверу не указана."_s};
        } else if (arg == u"--access") {
            o.access = trimmed(take(arg));
            o.given << arg;
        } else if (arg == u"--date") {
            const QString text = take(arg);
            o.date = dateArgument(text);
            o.given << u"--date"_s;
        } else if (arg == u"-o" || arg == u"--output") {
            o.output = take(arg);
            if (o.output.isEmpty())
                throw UsageError{u"Путь для -o не указан."_s};
            // Recorded under the short name whichever spelling was typed, so a command's usage has
            // to declare `-o` for allowOnly to find it.
            o.given << u"-o"_s;
        } else if (arg == u"--sheet") {
            o.sheet = take(arg);
            // Only the check trims; the sheet name itself is kept with its outer spaces.
            if (trimmed(o.sheet).isEmpty())
                throw UsageError{u"Лист для --sheet не указан."_s};
            o.given << arg;
        } else if (arg == u"--program" || arg == u"--protocol" || arg == u"--chair" || arg == u"--session") {
            // These four share one rule, a value that is not blank. The conditional below yields
            // the chosen field itself, and the assignment goes to it.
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
            // toInt reports a fraction or trailing letters through `ok`, so `8.5` fails, as do 0
            // and 10001; 1 to 10000 pass.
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
            // These two may be blank, unlike the options above; `given` still shows that the
            // option was typed.
            o.given << arg;
        } else if (arg == u"--instructions") {
            // One or more numbers: every word up to the next option.
            if (hasInline)
                o.instructions << trimmed(inlineValue);
            // Without `=` the option takes words until one starts with a dash: `--instructions 5 7
            // --type x` gives 5 and 7. With `=` it takes that one value, and a word after it goes
            // to `words`.
            while (!hasInline && i + 1 < args.size() && !args[i + 1].startsWith(u'-'))
                o.instructions << trimmed(args[++i]);
            // A null QString compares equal to an empty one, so this drops the values that
            // trimming left blank before the check that a number remains.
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
            // Each argument is one person, so a full name has to be quoted or its parts become
            // separate entries. The command's own words must come before the option, or after
            // another option or `--`, or they would be taken for people.
            while (!hasInline && i + 1 < args.size() && !args[i + 1].startsWith(u'-'))
                list << args[++i];
            if (list.isEmpty())
                throw UsageError{u"После «"_s + arg + u"» нужны сотрудники: ФИО или идентификатор."_s};
            o.given << arg;
        } else if (arg == u"--to" && o.words.value(0) == u"ppe") {
            // Whom protective equipment goes to or comes back from: one or more people, every word up to the
            // next option. Elsewhere --to ends a period.
            if (hasInline)
                o.people << inlineValue;
            // This branch has to stand before the one for --from and --to. It sees only the words
            // read so far, so `ppe` must precede --to on the line; otherwise the value is read as
            // a date.
            while (!hasInline && i + 1 < args.size() && !args[i + 1].startsWith(u'-'))
                o.people << args[++i];
            o.people.removeIf([](const QString& p) { return trimmed(p).isEmpty(); });
            if (o.people.isEmpty())
                throw UsageError{u"После «--to» нужны сотрудники: ФИО или идентификатор."_s};
            o.given << arg;
        } else if (arg == u"--item" || arg == u"--kind" || arg == u"--unit" || arg == u"--model" ||
                   arg == u"--certificate" || arg == u"--size" || arg == u"--document" || arg == u"--issue" ||
                   arg == u"--marking") {
            const QString text = trimmed(take(arg));
            if (text.isEmpty())
                throw UsageError{u"После «"_s + arg + u"» нужно значение."_s};
            // --marking adds one entry per use, while the other eight hold a single text that a
            // repeat replaces.
            if (arg == u"--marking")
                o.markings << text;
            else
                (arg == u"--item"          ? o.item
                 : arg == u"--kind"        ? o.kind
                 : arg == u"--unit"        ? o.unit
                 : arg == u"--model"       ? o.model
                 : arg == u"--certificate" ? o.certificate
                 : arg == u"--size"        ? o.size
                 : arg == u"--document"    ? o.document
                                           : o.issue) = text;
            o.given << arg;
        } else if (arg == u"--point" || arg == u"--note") {
            (arg == u"--point" ? o.point : o.note) = trimmed(take(arg));
            o.given << arg;
        } else if (arg == u"--quantity") {
            const QString text = take(arg);
            bool ok = false;
            const int quantity = text.toInt(&ok);
            if (!ok || quantity <= 0 || quantity > 100000)
                throw UsageError{u"Не понятно количество «"_s + text + u"»: нужно целое число больше нуля."_s};
            o.quantity = quantity;
            o.given << arg;
        } else if (arg == u"--period") {
            // For `--period до износа` this takes «до», and the test below pulls in the second
            // word and moves the index past it; left alone, «износа» would land in `words` and
            // upset the count that runCommand checks.
            QString text = trimmed(take(arg));
            // «до износа» typed without quotes arrives as two words.
            if (!hasInline && lowerCased(text) == u"до" && i + 1 < args.size() && lowerCased(args[i + 1]) == u"износа")
                text += u' ' + args[++i];
            o.period = ppeWearFromText(text);
            if (!o.period)
                throw UsageError{u"Не понятен срок носки «"_s + text + u"»: нужно число месяцев или «до износа»."_s};
            o.given << arg;
        } else if (arg == u"--document-date") {
            o.documentDate = dateArgument(take(arg), arg);
            o.given << arg;
        } else if (arg == u"--from" || arg == u"--to") {
            // --to gets here only when the first word read so far is not `ppe`.
            const QString text = take(arg);
            const DateTime date = dateArgument(text);
            (arg == u"--from" ? o.from : o.to) = date;
            o.given << arg;
        } else if (arg == u"--department") {
            o.department = trimmed(take(arg));
            o.departments << o.department;
            o.fields[arg] = o.department;
            o.given << arg;
        } else if (arg == u"--dismissed") {
            o.dismissed = true;
            o.given << arg;
        } else if (kFieldOptions.contains(arg)) {
            // A blank value is stored too: the key's presence in the map tells a field set to
            // nothing from one that was not mentioned.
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
        // These flags never call `take`, so an inline value would be dropped silently and
        // `--merge=no` would still merge. The flag is already stored by now, but the throw
        // discards `o` with it.
        if (hasInline && (arg == u"-h" || arg == u"--help" || arg == u"--replace" || arg == u"--merge" ||
                          arg == u"--dismissed" || arg == u"--csv"))
            throw UsageError{u"У параметра «"_s + arg + u"» не бывает значения."_s};
    }
    return o;
}

} // namespace tolvik::cli
