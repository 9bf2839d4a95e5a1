#pragma once

// The briefing journals of ГОСТ 12.0.004-2015 (appendix А): «Журнал регистрации вводного инструктажа» (form А.4)
// and «Журнал регистрации инструктажа на рабочем месте» (form А.5), made from the briefings recorded as sessions,
// one row per person and briefing. The signature columns stay empty: the journal is signed by hand.

#include "domain/models.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

#include <vector>

class QIODevice;

namespace tolvik {

class AppStore;

enum class BriefingJournalKind { induction, workplace };

// "induction" or "workplace", as the command line names them; nothing for any other word.
std::optional<BriefingJournalKind> briefingJournalKind(QStringView word);

// One line of a journal, its texts as the form's columns take them.
struct BriefingJournalRow {
    DateTime date;
    QString name;
    QString birthYear;
    QString position;
    QString department;
    QString kindAndInstructions; // «повторный, ИОТ-01, ИОТ-07»
    QString reason;
    QString instructor; // «Орлова Анна Петровна, мастер участка»
    QString internship; // «3 смены (с 02.03.2026 по 04.03.2026)»
};

struct BriefingJournal {
    BriefingJournalKind kind = BriefingJournalKind::induction;
    QString organisation;
    QString department;                   // empty: the whole organisation
    std::vector<BriefingJournalRow> rows; // oldest first
};

// The journal of every briefing of its kind (induction; or primary, repeat, unplanned and targeted), of the people
// of `department` when one is given (compared as names are), the dismissed included: a journal is history.
// People deleted since are listed as the briefing knew them.
BriefingJournal briefingJournal(const AppStore& store, BriefingJournalKind kind, const QString& department = {});

// «Журнал регистрации вводного инструктажа» / «Журнал регистрации инструктажа на рабочем месте»
QString briefingJournalTitle(BriefingJournalKind kind);

// A title page (organisation, department, «Начат», «Окончен»), then the table. Throws IoError.
void writeBriefingJournalPdf(const BriefingJournal& journal, const DateTime& now, QIODevice& device);
QByteArray briefingJournalPdf(const BriefingJournal& journal, const DateTime& now);
// The same columns, «;»-separated with a byte-order mark, as the employee list is.
QByteArray briefingJournalCsv(const BriefingJournal& journal);

// «tolvik-briefings-induction-2026-03-02.pdf», «tolvik-briefings-workplace-2026-03-02.csv»; `output` is
// OutputKind::briefingJournalPdf or briefingJournalCsv.
QString briefingJournalFileName(BriefingJournalKind kind, const DateTime& now, OutputKind output);

} // namespace tolvik
