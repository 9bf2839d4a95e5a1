#pragma once

// «Протокол проверки знаний требований охраны труда»: the commission's record of one training session.

#include "formats/registry_people.h"
#include "domain/sessions.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvik {

class AppStore;

// Everything the protocol shows, as plain records.
struct ProtocolData {
    struct Row {
        RegistryPerson person;
        bool passed = true;
        QString registryNumber;
    };
    QString number;
    DateTime date;
    RegistryEmployer employer;
    RegistryEmployer trainer; // empty: the employer trained
    QString programTitle;
    int hours = 0;
    std::vector<SessionCommissionMember> commission;
    std::vector<Row> rows;
};

// The protocol of a stored session, its people as the store knows them now (as the session knew them when one
// has been deleted since).
ProtocolData protocolData(const AppStore& store, const TrainingSession& session);
QByteArray protocolPdf(const ProtocolData& data);
// «protocol-7-2026-03-02.pdf»; characters a file name cannot hold are replaced.
QString protocolFileName(const TrainingSession& session);

// The participants as a workbook: № | ФИО | Должность | Подразделение | Результат | Номер в реестре, on a sheet
// named after the protocol. Throws IoError.
QByteArray participantsXlsx(const ProtocolData& data);
// «participants-7-2026-03-02.xlsx», named as the protocol is.
QString participantsFileName(const TrainingSession& session);

} // namespace tolvik
