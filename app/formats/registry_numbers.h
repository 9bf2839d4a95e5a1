#pragma once

// The numbers the register of trained people assigned, read back from its own export (CSV, or a workbook) into the
// sessions.

#include "formats/registry_people.h"
#include "domain/sessions.h"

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
    QString program;  // the programme as the export names it (its number or title); empty when it has none
    QString number;
};

// Reads the export: a header row naming the columns (СНИЛС; Фамилия, Имя, Отчество or ФИО; номер протокола;
// программа; регистрационный номер, matched by words, in any order), then one row per record. Throws FormatError when
// there is no column of the number, or none to find the person by.
std::vector<RegistryNumberRow> readRegistryNumbers(QStringView text);
// The same from rows already split into cells, as importRowsFromBytes reads a CSV file or a workbook's sheet.
std::vector<RegistryNumberRow> readRegistryNumbers(const std::vector<QStringList>& table);

struct RegistryNumbersResult {
    int filled = 0;                        // participants given a number (or a different one)
    QStringList unmatched;                 // rows no participant was found for, as «ФИО (номер)»
    QStringList ambiguous;                 // rows that fit more than one of the person's trainings
    QStringList otherName;                 // rows whose name is not that of the person of their СНИЛС
    std::vector<TrainingSession> sessions; // the sessions with their new numbers, to store
    QString summary() const;
};

// Finds each row's training: the person by СНИЛС (the row's name, when it has one, must be theirs), else by full
// name when the row names the protocol or the programme; then their training of the row's protocol number, else
// of its programme. A row that still fits more than one training changes nothing. Only the trainings the register
// takes count. `sessionId` limits the numbers put in to one session; the rows are still matched against all.
RegistryNumbersResult matchRegistryNumbers(const AppStore& store, const std::vector<RegistryNumberRow>& rows,
                                           const QString& sessionId = QString());
// The matching itself, over given sessions, with the person of each participant from `personOf`.
RegistryNumbersResult _matchRegistryNumbers(std::vector<TrainingSession> sessions,
                                            const std::function<RegistryPerson(const SessionParticipant&)>& personOf,
                                            const std::vector<RegistryNumberRow>& rows,
                                            const QString& sessionId = QString());

// Reads, matches and stores the numbers (updateSession for each session changed). Throws FormatError, StoreError.
RegistryNumbersResult loadRegistryNumbers(AppStore& store, QStringView csvText, const QString& sessionId = QString());
RegistryNumbersResult loadRegistryNumbers(AppStore& store, const std::vector<QStringList>& table,
                                          const QString& sessionId = QString());

} // namespace tolvik
