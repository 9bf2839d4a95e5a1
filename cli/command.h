#pragma once

// A command of tolvik, declared once: the words that name it, what it takes, how its usage reads and what runs it.
// The help, the check of the words and options, and the choice of the command all read these declarations; each
// family (list, import, export, session, employee, org, backup, rules, ppe) declares its own in its file.

#include "arguments.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tolvik::cli {

struct Command {
    QString family{}; // the first word: list, export, session…
    // The second words it answers to (or second and third: «norm list»); empty: the family word is the whole name.
    QStringList names{};
    // The words that follow, as the usage names them (ФАЙЛ, ID|ФИО): as many must be given, except those in
    // brackets ([ID|ФИО]), which may be left out from the last.
    QStringList arguments{};
    // Its options as the usage shows them, one line each, the first after the words. The options it takes are
    // the ones named here, so the usage and what the command accepts cannot part.
    QStringList usage{};
    QStringList description{}; // the lines under the usage in the help
    // The usage on one line, quoted after «Нужно так:» when the words do not fit; when empty, the usage above on
    // one line for the name given.
    QString summary{};
    int (*run)(const Arguments&) = nullptr;
    QString selector{}; // given this option, this is the command (session add --briefing)
    std::vector<std::pair<QString, QString>> refused{}; // a name and an option shown in the usage it does not take
    bool wordsFirst = false;                            // the words are counted before the options are checked
    bool otherNames = false; // answers to a second word not in `names` too (or none), which its run refuses

    // The options this command takes, as parseArguments records them.
    QStringList options(const QString& name) const;
    // The one-line usage for the name given.
    QString usageLine(const QString& name) const;
    // The usage and description lines as the help prints them.
    QString helpText() const;
};

// The families that have commands under them: what «Нужно так:» quotes when the second word is missing or unknown.
struct Family {
    QString name;
    QString usage;
};

// Every command in the order the help lists them, and the families.
const std::vector<Command>& commands();
const std::vector<Family>& families();
// What «Нужно так:» quotes for the family `name`.
QString familyUsage(const QString& name);

// Each family's declarations, from its own file.
std::vector<Command> listCommands();
std::vector<Command> importCommands();
std::vector<Command> exportCommands();
std::vector<Command> sessionCommands();
std::vector<Command> employeeCommands();
std::vector<Command> orgCommands();
std::vector<Command> backupCommands();
std::vector<Command> rulesCommands();
std::vector<Command> ppeCommands();
std::vector<Command> serverCommands();

// The whole help (`tolvik --help`), and the help of the commands `words` name (`tolvik export --help`): the whole
// help again when they name none.
QString helpText();
QString helpText(const QStringList& words);

// Runs the command the words name, after checking its words and options; UsageError when it cannot run.
int runCommand(const Arguments& o);

} // namespace tolvik::cli
