#pragma once

// The numbers the register of trained people assigned, read back from its own export (CSV, or a workbook) into the
// sessions.

#include "core/registry_people.h"
#include "core/sessions.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace tolvik {

class AppStore;

struct RegistryNumberRow {
    QString snils;    // digits only; empty when the export has none
    QString fullName; // surname, first name, patronymic as one text
    QString protocol; // empty when the export has no protocol column
    QString number;
};

// Reads the export: a header row naming the columns (СНИЛС; Фамилия, Имя, Отчество or ФИО; номер протокола;
// регистрационный номер, matched by words, in any order), then one row per record. Throws FormatError when
// there is no column of the number, or none to find the person by.
std::vector<RegistryNumberRow> readRegistryNumbers(QStringView text);
// The same from rows already split into cells, as importRowsFromBytes reads a CSV file or a workbook's sheet.
std::vector<RegistryNumberRow> readRegistryNumbers(const std::vector<QStringList>& table);

struct RegistryNumbersResult {
    int filled = 0;                        // participants given a number (or a different one)
    QStringList unmatched;                 // rows no participant was found for, as «ФИО (номер)»
    std::vector<TrainingSession> sessions; // the sessions with their new numbers, to store
    QString summary() const;
};

// Finds each row's participant: by СНИЛС, else by full name and protocol number; when the export names the
// protocol, only a session of that protocol number matches. `sessionId` limits it to one session.
RegistryNumbersResult matchRegistryNumbers(const AppStore& store, const std::vector<RegistryNumberRow>& rows,
                                           const QString& sessionId = QString());
// The matching itself, over given sessions, with the person of each participant from `personOf`.
RegistryNumbersResult _matchRegistryNumbers(std::vector<TrainingSession> sessions,
                                            const std::function<RegistryPerson(const SessionParticipant&)>& personOf,
                                            const std::vector<RegistryNumberRow>& rows);

// Reads, matches and stores the numbers (updateSession for each session changed). Throws FormatError, StoreError.
RegistryNumbersResult loadRegistryNumbers(AppStore& store, QStringView csvText, const QString& sessionId = QString());
RegistryNumbersResult loadRegistryNumbers(AppStore& store, const std::vector<QStringList>& table,
                                          const QString& sessionId = QString());

} // namespace tolvik
