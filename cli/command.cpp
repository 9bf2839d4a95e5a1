/*
 * Gathers the declared commands into one table and uses it both to run a command line and to print
 * the help. runCommand picks a command by family, name and selector, checks the options and the
 * number of words against its declaration, then calls its `run`. The usage strings are more than
 * help text: Command::options reads the accepted option names out of them, so rewording a usage
 * line can change what a command allows.
 */
#include "command.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// What the whole help says before and after the commands.
const QString kHelpHead = u"tolvik — командная строка Толвика: сроки по охране труда без окна программы.\n"
                          u"\n"_s;
const QString kHelpTail = u"\n"
                          u"Параметры:\n"
                          u"  --data-dir ПАПКА   папка данных (иначе TOLVIK_DATA_DIR или папка данных программы)\n"
                          u"  --server СТРОКА    данные на сервере PostgreSQL: строка подключения libpq, например\n"
                          u"                     \"host=сервер dbname=tolvik\" (иначе TOLVIK_SERVER; пароль — в pgpass)\n"
                          u"  --date ДД.ММ.ГГГГ  считать сроки на этот день, а не на сегодня\n"
                          u"  -o, --output ПУТЬ  куда записать файл\n"
                          u"  --department П     только сотрудники этого подразделения\n"
                          u"  --dismissed        вместе с уволенными (без него они не попадают в списки и файлы)\n"
                          u"  -h, --help         эта справка\n"
                          u"\n"
                          u"Код выхода: 0 — готово, 1 — ошибка (одна строка в stderr), 2 — неверная команда.\n"_s;
const QString kUsageTitle = u"Использование:\n"_s;

// Looks only at `given`, so options that parseArguments does not record there, such as --data-dir,
// pass with any command.
void allowOnly(const Arguments& o, const QStringList& allowed, const QString& command) {
    for (const QString& name : o.given)
        if (!allowed.contains(name))
            throw UsageError{u"Параметр «"_s + name + u"» не подходит к команде «"_s + command + u"»."_s};
}

// Both bounds count every word, the family and the name included.
void expectWords(const Arguments& o, qsizetype least, qsizetype most, const QString& usage) {
    if (o.words.size() < least || o.words.size() > most)
        throw UsageError{u"Нужно так: "_s + usage};
}

// The name of `c` the words after the family give: its second word, or its second and third for a name of two
// words («norm list»); none when they give none of its names, empty when it has none.
std::optional<QString> givenName(const Command& c, const QStringList& words) {
    // An empty string here is still a match, on the family alone; std::nullopt below means no
    // match, and runCommand relies on the difference.
    if (c.names.isEmpty())
        return QString();
    for (const QString& name : c.names) {
        // For «norm list» two words are compared: `ppe norm list` matches, while `ppe norm` gives
        // a shorter list and does not.
        const QStringList parts = name.split(u' ');
        if (words.mid(1, parts.size()) == parts)
            return name;
    }
    return std::nullopt;
}

// The commands of the family `words` start with that the words after it name (all of them that start so: «ppe
// norm» names the norm's commands), all of the family when they name none.
std::vector<const Command*> named(const QStringList& words) {
    std::vector<const Command*> family, matching;
    const QStringList after = words.mid(1);
    for (const Command& c : commands()) {
        if (c.family != words.value(0))
            continue;
        family.push_back(&c);
        // Each side is cut to the length of the other, so a name matches whether fewer or more
        // words were typed: both «norm» and «norm list file» find «norm list».
        const bool starts = std::any_of(c.names.begin(), c.names.end(), [&](const QString& name) {
            const QStringList parts = name.split(u' ');
            return !after.isEmpty() && parts.mid(0, after.size()) == after.mid(0, parts.size());
        });
        if (c.names.isEmpty() || starts)
            matching.push_back(&c);
    }
    // An unknown family leaves both lists empty, which helpText(words) turns into the whole help.
    return matching.empty() ? family : matching;
}

} // namespace

// Splits each usage line at spaces and then at `|` and strips the brackets, so
// `[--replace|--merge]` gives --replace and --merge. Parts that do not start with a dash, such as
// value placeholders, are passed over. `refused` takes away the options that this one name of the
// command does not accept.
QStringList Command::options(const QString& name) const {
    QStringList found;
    for (const QString& line : usage)
        for (const QString& term : line.split(u' ', Qt::SkipEmptyParts))
            for (QString option : term.split(u'|')) {
                option.remove(u'[').remove(u']');
                if (option.startsWith(u'-') && !found.contains(option) &&
                    std::find(refused.begin(), refused.end(), std::pair{name, option}) == refused.end())
                    found << option;
            }
    return found;
}

// A declared summary is used as it stands; otherwise the line is put together from the family, the
// name, the arguments and the usage terms.
QString Command::usageLine(const QString& name) const {
    if (!summary.isEmpty())
        return summary;
    QStringList terms{u"tolvik"_s, family};
    if (!names.isEmpty())
        terms << name;
    terms << arguments;
    const QStringList taken = options(name);
    for (const QString& line : usage)
        for (const QString& term : line.split(u' ', Qt::SkipEmptyParts)) {
            // A term that names only options this name refuses is left out.
            const QStringList named = Command{.usage = {term}}.options(name);
            // `named` comes from a temporary command without `refused`, so it holds every option
            // the term mentions. A term with no option in it stays, and `--a|--b` stays whole when
            // even one of the two is taken.
            if (named.isEmpty() ||
                std::any_of(named.begin(), named.end(), [&](const QString& o) { return taken.contains(o); }))
                terms << term;
        }
    return terms.join(u' ');
}

QString Command::helpText() const {
    // Only the first usage line stands beside the command. value(0) gives an empty string when
    // there is none, and skipping empty parts avoids double spaces.
    QString text = u"  tolvik "_s + family;
    for (const QString& part : {names.join(u'|'), arguments.join(u' '), usage.value(0)})
        if (!part.isEmpty())
            text += u' ' + part;
    text += u'\n';
    for (qsizetype i = 1; i < usage.size(); ++i)
        text += QString(16, u' ') + usage[i] + u'\n';
    for (const QString& line : description)
        text += u"      "_s + line + u'\n';
    return text;
}

const std::vector<Command>& commands() {
    // Built once and const, so the pointers that named() and runCommand take into it stay valid.
    // The order of the functions below is the order of the help and the order in which runCommand
    // tries the commands.
    static const std::vector<Command> all = [] {
        std::vector<Command> list;
        for (auto declared : {listCommands, importCommands, exportCommands, sessionCommands, employeeCommands,
                              orgCommands, backupCommands, rulesCommands, ppeCommands, serverCommands})
            for (Command& c : declared())
                list.push_back(std::move(c));
        return list;
    }();
    return all;
}

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {u"export"_s, {}}, // its file kinds answer to any other name, and say what is wrong with it
        {u"session"_s, u"tolvik session add … или tolvik session list"_s},
        {u"employee"_s, u"tolvik employee list|set|dismiss|restore|suggest …"_s},
        {u"org"_s, u"tolvik org show или tolvik org set --inn И --name Н …"_s},
        {u"backup"_s, u"tolvik backup save ПУТЬ или tolvik backup restore ПУТЬ --replace|--merge"_s},
        {u"ppe"_s, u"tolvik ppe norm list|set|import … или tolvik ppe issue|return|list …"_s},
        {u"server"_s, u"tolvik server init или tolvik server grant РОЛЬ --access viewer|editor|admin"_s},
    };
    return all;
}

QString familyUsage(const QString& name) {
    for (const Family& f : families())
        if (f.name == name)
            return f.usage;
    return {};
}

QString helpText() {
    QString text = kHelpHead + kUsageTitle;
    for (const Command& c : commands())
        text += c.helpText();
    return text + kHelpTail;
}

QString helpText(const QStringList& words) {
    const std::vector<const Command*> shown = named(words);
    if (shown.empty())
        return helpText();
    QString text = kUsageTitle;
    for (const Command* c : shown)
        text += c->helpText();
    return text;
}

// `o.help` is not looked at here, so a caller that wants help shown instead of the command run has
// to handle it first.
int runCommand(const Arguments& o) {
    if (o.words.isEmpty())
        throw UsageError{u"Не указана команда."_s};
    const QString& family = o.words[0];
    const Command* command = nullptr;
    const Command* other = nullptr;
    QString given; // the command's name as the words give it
    bool known = false;
    for (const Command& c : commands()) {
        if (c.family != family)
            continue;
        known = true;
        if (c.otherNames)
            other = &c;
        const std::optional<QString> answers = givenName(c, o.words);
        // Of two commands with the same words, the one whose option is given.
        if (answers && (c.selector.isEmpty() ? !command : o.given.contains(c.selector))) {
            // A command with a selector replaces one found earlier, while one without is taken
            // only if nothing was found yet, so the two can be declared in either order.
            command = &c;
            given = *answers;
        }
    }
    if (!known)
        throw UsageError{u"Нет такой команды «"_s + family + u"»."_s};
    // A command with `otherNames` answers when no name matched, and the word typed becomes its
    // name, empty when only the family was given.
    if (!command) {
        command = other;
        given = o.words.value(1);
    }
    if (!command)
        throw UsageError{u"Нужно так: "_s + familyUsage(family)};
    // Serves only the message of allowOnly.
    QString name = family;
    if (!command->names.isEmpty() || command->otherNames)
        name += u' ' + given;
    if (!command->selector.isEmpty())
        name += u' ' + command->selector;
    // The words of the name, then the arguments; those the usage puts in brackets may be left out.
    const qsizetype most =
        1 + (command->names.isEmpty() && !command->otherNames ? 0 : std::max<qsizetype>(1, given.count(u' ') + 1)) +
        command->arguments.size();
    // For `backup restore ПУТЬ` both bounds are 1 + 1 + 1 = 3. A name of two words counts as 2,
    // and each argument that starts with `[` lowers `least` by one.
    const qsizetype least = most - std::count_if(command->arguments.begin(), command->arguments.end(),
                                                 [](const QString& a) { return a.startsWith(u'['); });
    // Decides which mistake is reported when there are two: with `wordsFirst` the wrong number of
    // words, otherwise the option that does not belong.
    if (command->wordsFirst)
        expectWords(o, least, most, command->usageLine(given));
    allowOnly(o, command->options(given), name);
    // Has to come before `run`: the backup commands, for example, read o.words[2] without checking
    // the size.
    expectWords(o, least, most, command->usageLine(given));
    return command->run(o);
}

} // namespace tolvik::cli
