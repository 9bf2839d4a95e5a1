#pragma once

// What a clinic asks for before the periodic medical examinations: «Поименный список работников, подлежащих
// периодическому медицинскому осмотру», grouped by department, and «Направление на медицинский осмотр», one page
// per person, with the employer's and the clinic's details from the settings.

#include "domain/models.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace tolvik {

class AppStore;

struct MedicalListRow {
    QString name;
    std::optional<DateTime> birthDate;
    QString sex; // «м», «ж» or empty
    QString position;
    QString department;
    QString harmfulFactors;
    DateTime lastExam; // the date the examination requirement was last passed
    DateTime due;
};

struct MedicalList {
    Organisation organisation;
    DateTime from;
    DateTime to;
    // One group per department (by name; the people of none last, under an empty name), each by name.
    std::vector<std::pair<QString, std::vector<MedicalListRow>>> groups;

    size_t count() const;
};

// The people still employed whose periodic medical examination falls due from `from` to `to`, both days included,
// or is overdue already: the clinic examines them as well; one row per person, at the earliest such due date.
MedicalList medicalList(const AppStore& store, const DateTime& from, const DateTime& to);
// What is said when the list for a period ending on `to` has nobody.
QString nobodyDueText(const DateTime& to);

// «мужской» / «женский», empty for neither.
QString sexTitle(const QString& sex);

QByteArray medicalListPdf(const MedicalList& list, const DateTime& now);
// The same columns, «;»-separated with a byte-order mark; the department is a column of every row.
QByteArray medicalListCsv(const MedicalList& list);
// One page per person of the list. Throws IoError.
void writeReferralsPdf(const MedicalList& list, QIODevice& device);
QByteArray referralsPdf(const MedicalList& list);

// «tolvik-medical-list-2026-01-01-2026-12-31.pdf», «tolvik-referrals-2026-01-01-2026-12-31.pdf»
// `output` is OutputKind::medicalListPdf or medicalListCsv.
QString medicalListFileName(const DateTime& from, const DateTime& to, OutputKind output);
QString referralsFileName(const DateTime& from, const DateTime& to);

} // namespace tolvik
