/*
 * Turns recorded training sessions into the rows of a briefing journal and lays those rows out for
 * signing by hand. briefingJournal picks the sessions of one kind, sorts them and makes one row
 * per participant. The PDF and CSV writers then take only that finished journal and no longer need
 * the store. Both get their captions from the same header lists and their cell texts from
 * fillCells, so the two outputs share one column order. A change of columns has to be made in the
 * header list, in fillCells and in the PDF column widths together.
 */
#include "reports/briefing_journal.h"

#include "domain/people.h"
#include "domain/sessions.h"
#include "store/store.h"
#include "domain/text.h"
#include "formats/export.h"
#include "reports/journal_pdf.h"
#include "reports/pdf_layout.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// Compares two yes/no answers: is the type "induction", and is the induction journal wanted. A
// "repeat" session gives false == false for the workplace journal and is taken. Any non-empty type
// other than "induction" therefore lands in the workplace journal, while a session without a type
// belongs to neither.
bool belongsTo(BriefingJournalKind kind, const QString& briefingType) {
    if (briefingType.isEmpty())
        return false;
    return (briefingType == u"induction") == (kind == BriefingJournalKind::induction);
}

// Puts the comma in only when both parts exist, so a missing name or position leaves no stray
// separator; with both missing the result is empty.
QString instructorText(const TrainingSession& s) {
    if (s.instructorPosition.isEmpty())
        return s.instructorName;
    return s.instructorName.isEmpty() ? s.instructorPosition : s.instructorName + u", "_s + s.instructorPosition;
}

// Builds the text from whichever parts are recorded. With 3 shifts and no dates it gives "3
// смены"; with only an end date it gives "(по …)" without a shift count.
QString internshipText(const TrainingSession& s) {
    if (s.internshipShifts <= 0 && !s.internshipFrom && !s.internshipTo)
        return {};
    QString text;
    if (s.internshipShifts > 0)
        text = QString::number(s.internshipShifts) + u' ' +
               pluralForm(s.internshipShifts, u"смена"_s, u"смены"_s, u"смен"_s);
    QStringList span;
    if (s.internshipFrom)
        span << u"с "_s + formatDate(*s.internshipFrom);
    if (s.internshipTo)
        span << u"по "_s + formatDate(*s.internshipTo);
    // The space before the bracket is needed only when a shift count stands in front of it.
    if (!span.isEmpty())
        text += (text.isEmpty() ? u"("_s : u" ("_s) + span.join(u' ') + u')';
    return text;
}

// Eight captions, built once and returned by reference. Their positions are the indices fillCells
// writes to: 0 to 5 hold text, 6 and 7 are for signatures.
const QStringList& inductionHeader() {
    static const QStringList header{u"Дата"_s,
                                    u"ФИО инструктируемого"_s,
                                    u"Год рождения"_s,
                                    u"Профессия, должность"_s,
                                    u"Подразделение, куда направляется"_s,
                                    u"ФИО, должность инструктирующего"_s,
                                    u"Подпись инструктирующего"_s,
                                    u"Подпись инструктируемого"_s};
    return header;
}

// Twelve captions. fillCells writes 0 to 6 and 9; columns 7, 8, 10 and 11 are left for
// handwriting.
const QStringList& workplaceHeader() {
    static const QStringList header{u"Дата"_s,
                                    u"ФИО"_s,
                                    u"Год рождения"_s,
                                    u"Профессия, должность"_s,
                                    u"Вид инструктажа, № инструкций"_s,
                                    u"Причина внепланового (целевого) инструктажа"_s,
                                    u"ФИО, должность инструктирующего (допускающего)"_s,
                                    u"Подпись инструктирующего"_s,
                                    u"Подпись инструктируемого"_s,
                                    u"Стажировка на рабочем месте: количество смен (с … по …)"_s,
                                    u"Стажировку прошёл (подпись)"_s,
                                    u"Знания проверил, допуск к работе произвёл (подпись, дата)"_s};
    return header;
}

// The cells of a row in the columns of its form; the signature columns stay empty.
void fillCells(BriefingJournalKind kind, const BriefingJournalRow& r, QString* cells) {
    // Cells are written by bare index with no bounds check, so the caller must provide as many as
    // the form has captions, 8 or 12. The first four columns are the same in both forms.
    cells[0] = formatDate(r.date);
    cells[1] = r.name;
    cells[2] = r.birthYear;
    cells[3] = r.position;
    if (kind == BriefingJournalKind::induction) {
        cells[4] = r.department;
        cells[5] = r.instructor;
        return;
    }
    cells[4] = r.kindAndInstructions;
    cells[5] = r.reason;
    cells[6] = r.instructor;
    cells[9] = r.internship;
}

} // namespace

// The match is exact and case-sensitive, so "Induction" gives no kind.
std::optional<BriefingJournalKind> briefingJournalKind(QStringView word) {
    if (word == u"induction")
        return BriefingJournalKind::induction;
    if (word == u"workplace")
        return BriefingJournalKind::workplace;
    return std::nullopt;
}

QString briefingJournalTitle(BriefingJournalKind kind) {
    return kind == BriefingJournalKind::induction ? u"Журнал регистрации вводного инструктажа"_s
                                                  : u"Журнал регистрации инструктажа на рабочем месте"_s;
}

// Works in three steps: index the employees by id, collect and sort the matching sessions, then
// expand each session into its participants. Rows copy their texts, so the journal holds no
// pointers into the store.
BriefingJournal briefingJournal(const AppStore& store, BriefingJournalKind kind, const QString& department) {
    BriefingJournal journal;
    journal.kind = kind;
    journal.organisation = store.org();
    journal.department = department;
    QHash<QString, const Employee*> people;
    // When an id occurs twice, the first record is kept; a plain insert would replace it with the
    // last.
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, e.get());
    const PeopleFilter filter{department, true};
    // The sessions in date order, each keeping the order of its participants.
    std::vector<const TrainingSession*> sessions;
    for (const SessionPtr& s : store.sessions())
        if (belongsTo(kind, s->briefingType))
            sessions.push_back(s.get());
    // A stable sort keeps sessions with the same day number in the store's order.
    std::stable_sort(sessions.begin(), sessions.end(), [](const TrainingSession* a, const TrainingSession* b) {
        return dayNumber(a->date) < dayNumber(b->date);
    });
    // Birth years repeat among people, so each year's text is made once and its string is shared
    // by the rows.
    QHash<int, QString> years;
    for (const TrainingSession* s : sessions) {
        // The instructor, kind and internship texts depend on the session alone and are made once
        // for all its participants.
        const QString instructor = instructorText(*s);
        QString kindText = briefingTitle(s->briefingType);
        if (!s->instructions.isEmpty())
            kindText += u", "_s + s->instructions;
        const QString internship = internshipText(*s);
        for (const SessionParticipant& p : s->participants) {
            const Employee* e = people.value(p.employeeId);
            // A participant with no employee record has no department to compare, so such a person
            // is left out of a department's journal but stays in the journal of the whole
            // organisation.
            if (!department.isEmpty() && (!e || !filter.covers(*e)))
                continue;
            BriefingJournalRow row;
            row.date = s->date;
            // The employee record's present name and position win over those stored with the
            // participant, which serve only when the record is gone.
            row.name = e ? e->name : p.name;
            row.position = e ? e->position : p.position;
            // Department and birth year are taken from the employee record alone, so both stay
            // empty for a person without one.
            if (e) {
                row.department = e->department;
                if (e->birthDate) {
                    auto year = years.find(e->birthDate->year);
                    if (year == years.end())
                        year = years.insert(e->birthDate->year, QString::number(e->birthDate->year));
                    row.birthYear = *year;
                }
            }
            row.kindAndInstructions = kindText;
            row.reason = s->briefingReason;
            row.instructor = instructor;
            row.internship = internship;
            journal.rows.push_back(std::move(row));
        }
    }
    return journal;
}

void writeBriefingJournalPdf(const BriefingJournal& journal, const DateTime& now, QIODevice& device) {
    const bool induction = journal.kind == BriefingJournalKind::induction;
    const QString title = briefingJournalTitle(journal.kind);
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 28;
    frame.title = title;
    frame.orgLine = reportOrgLine(journal.organisation, PeopleFilter{journal.department});
    frame.subLine = u"Форма по ГОСТ 12.0.004-2015 (приложение А, форма "_s + (induction ? u"А.4"_s : u"А.5"_s) +
                    u") · сформирован "_s + formatDate(now) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Подписи ставятся от руки."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title);

    // The title page, as the journal's cover reads.
    doc.addSpace(90);
    // Without an organisation name the cover gets a blank rule to fill in by hand.
    doc.addText(journal.organisation.isEmpty() ? u"____________________________________________"_s
                                               : journal.organisation,
                pdf::TextStyle{16, true});
    doc.addText(u"(наименование организации)"_s, pdf::TextStyle{8, false, pdf::kSecondaryColor});
    if (!journal.department.isEmpty()) {
        doc.addSpace(10);
        doc.addText(u"Подразделение: "_s + journal.department, pdf::TextStyle{12});
    }
    doc.addSpace(30);
    doc.addText(title.toUpper(), pdf::TextStyle{20, true});
    doc.addSpace(40);
    // Rows are ordered oldest first, so the front row carries the starting date. An empty journal
    // gets a blank date instead.
    const QString started =
        journal.rows.empty() ? u"«___» ____________ 20___ г."_s : formatDate(journal.rows.front().date);
    doc.addText(u"Начат "_s + started, pdf::TextStyle{12});
    doc.addSpace(8);
    doc.addText(u"Окончен «___» ____________ 20___ г."_s, pdf::TextStyle{12});
    doc.addPageBreak();

    // One width per caption, in the same order: 8 for induction, 12 for workplace. Signature
    // columns have fixed widths, so the flexible text columns cannot squeeze them.
    std::vector<pdf::Column> columns;
    if (induction) {
        columns = {pdf::Column::fixedWidth(56), pdf::Column::flexible(2.2), pdf::Column::fixedWidth(48),
                   pdf::Column::flexible(1.6),  pdf::Column::flexible(1.6), pdf::Column::flexible(2.2),
                   pdf::Column::fixedWidth(90), pdf::Column::fixedWidth(90)};
    } else {
        columns = {pdf::Column::fixedWidth(50), pdf::Column::flexible(1.9),  pdf::Column::fixedWidth(40),
                   pdf::Column::flexible(1.4),  pdf::Column::flexible(1.5),  pdf::Column::flexible(1.3),
                   pdf::Column::flexible(1.8),  pdf::Column::fixedWidth(74), pdf::Column::fixedWidth(74),
                   pdf::Column::flexible(1.4),  pdf::Column::fixedWidth(62), pdf::Column::fixedWidth(74)};
    }
    const QStringList& header = induction ? inductionHeader() : workplaceHeader();
    // Rows tall enough to sign in.
    pdf::Table& table = doc.addTable(std::move(columns), header, QMarginsF(3, 8, 3, 8));
    table.headerStyle = pdf::TextStyle{7, true};
    table.madeRows = int(journal.rows.size());
    // The callback holds a reference to the journal, which must stay alive until writePdf below
    // has run; both happen within this call.
    table.makeRow = [&journal](int index, QString* cells) {
        fillCells(journal.kind, journal.rows[size_t(index)], cells);
    };
    doc.writePdf(device);
}

QByteArray briefingJournalPdf(const BriefingJournal& journal, const DateTime& now) {
    return bytesWritten([&](QIODevice& device) { writeBriefingJournalPdf(journal, now, device); });
}

QByteArray briefingJournalCsv(const BriefingJournal& journal) {
    const QStringList& header = journal.kind == BriefingJournalKind::induction ? inductionHeader() : workplaceHeader();
    QString out;
    // A rough size guess to save reallocations; longer rows still fit, as the string grows.
    out.reserve(qsizetype(journal.rows.size()) * 120 + 512);
    Exporter::_appendCsvLine(out, header.constData(), header.size());
    std::vector<QString> cells(size_t(header.size()));
    for (const BriefingJournalRow& r : journal.rows) {
        // The buffer is reused for each row, and fillCells does not touch the signature columns,
        // so every row starts from empty cells.
        std::fill(cells.begin(), cells.end(), QString());
        fillCells(journal.kind, r, cells.data());
        Exporter::_appendCsvLine(out, cells.data(), qsizetype(cells.size()));
    }
    // The three bytes are the UTF-8 byte-order mark, by which spreadsheet programs recognise the
    // encoding of the Cyrillic text.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// The kind and the date go into the name and `output` supplies the ending, so the PDF and CSV of
// one journal differ only there.
QString briefingJournalFileName(BriefingJournalKind kind, const DateTime& now, OutputKind output) {
    return u"tolvik-briefings-"_s + (kind == BriefingJournalKind::induction ? u"induction-"_s : u"workplace-"_s) +
           fileDate(now) + outputExtension(output);
}

} // namespace tolvik
