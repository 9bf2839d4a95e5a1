#pragma once

// The file for the register of people trained in labour protection: XML of the register's import format 1.0.9
// (root RegistrySet, one RegistryRecord per participant), at most 5,000 records a file.

#include "domain/models.h"
#include "formats/registry_people.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tolvik {

class AppStore;
struct TrainingSession;

struct RegistryRecord {
    RegistryPerson worker;
    RegistryEmployer employer;
    RegistryEmployer trainer; // the organisation that trained
    bool passed = true;
    int programId = 0; // learnProgramId
    DateTime date;
    QString protocolNumber;
    QString programTitle;
};

// The register takes at most this many records in one file.
inline constexpr int kRegistryRecordsPerFile = 5000;

// One record per participant of a session of a register programme; none for the other kinds.
std::vector<RegistryRecord> registryRecords(const AppStore& store, const TrainingSession& session);
// Every session of a register programme dated within [from, to] (a bound left out is open), oldest first.
std::vector<RegistryRecord> registryRecords(const AppStore& store, std::optional<DateTime> from,
                                            std::optional<DateTime> to);

struct RegistryCheck {
    QString refusal; // why the register would reject records, naming the people; empty when it takes them all
    QString warning; // what it takes but a person should know (no СНИЛС); empty when nothing
};
RegistryCheck checkRegistry(const std::vector<RegistryRecord>& records);

// The XML of `count` records from `first`, as one file.
QByteArray registryXml(const std::vector<RegistryRecord>& records, size_t first, size_t count);
// Where part `part` (from 1) of a split file goes: the path itself for the first, «reg-2.xml» and so on beside it.
QString registryPartPath(const QString& path, int part);

struct RegistryFiles {
    QStringList paths;
    QString warning;
};
// Checks the records and writes them, split into files of at most kRegistryRecordsPerFile, as one set: all parts
// written aside and put in place together, and parts of an earlier, larger set under the same name removed
// (a failure leaves the earlier set as it was). Throws FormatError with checkRegistry's refusal (nothing written), or
// when there is nothing to write; IoError when a file cannot be written. `dataDir`: see checkOutputTarget.
RegistryFiles writeRegistry(const std::vector<RegistryRecord>& records, const QString& path,
                            const QString& dataDir = QString());

} // namespace tolvik
