#pragma once

// The command line read into words and options, in one pass over all of it: an option that is unknown, lacks its
// value or has a value it cannot take stops the command before anything runs. Which options a command takes is for
// the command to say (see command.h).

#include "domain/models.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace tolvik::cli {

// A command line that cannot be run: exit code 2.
struct UsageError {
    QString message;
};
// The command ran and failed: exit code 1.
struct Failure {
    QString message;
};

// The date of an option's value; a value that is none stops the command with why: not written as a date, or a day
// the calendar does not have. `option` names the option in the message when it is not the only date given.
DateTime dateArgument(const QString& text, const QString& option = {});

struct Arguments {
    QStringList words;
    QString dataDir;
    QString server; // a libpq connection string: the shared store on that server instead of the data folder's file
    QString access;          // server grant: viewer, editor or admin
    QStringList departments; // every --department given, in order (`department` is the last)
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
    std::optional<DateTime> to; // the end of a period; in `ppe` commands --to names people instead (see `people`)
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
    // Protective equipment: norms, issues and returns
    QString item;
    QString kind;
    QString point;
    QString unit;
    QString note;
    QString model;
    QString certificate;
    QString size;
    QString document;
    QString issue;
    QStringList markings;
    std::optional<int> quantity;
    std::optional<int> period; // months; kUntilWornOut for «до износа»
    std::optional<DateTime> documentDate;
    QStringList people; // `ppe issue --to` and `ppe return --to`: whom, by name or id
    QStringList given;  // options named on the line, to refuse those that do not belong to the command
};

// Reads the command line; args[0] is the program.
Arguments parseArguments(const QStringList& args);

} // namespace tolvik::cli
