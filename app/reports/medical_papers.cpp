/*
 * Turns the store's employees and requirements into the papers for periodic medical examinations:
 * a list of people as PDF or CSV, and a referral page for each of them. The selection is made
 * once, into a list that carries its own copy of the organisation's details and of each person's
 * fields, so the writers work from that list and never go back to the store. Both list formats
 * take their headings and cell texts from the same two helpers, which keeps their columns alike.
 * The groups arrive already ordered, and every writer walks them in that order without sorting
 * again.
 */
#include "reports/medical_papers.h"

#include "domain/people.h"
#include "domain/text.h"
#include "formats/export.h"
#include "reports/journal_pdf.h"
#include "reports/pdf_layout.h"
#include "store/store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The order here is a contract with fillCells, which fills by position, and with the nine column
// widths in medicalListPdf: a new column has to be added in all three places, and the cell arrays
// of 9 enlarged.
const QStringList& listHeader() {
    static const QStringList header{u"№"_s,
                                    u"ФИО"_s,
                                    u"Дата рождения"_s,
                                    u"Пол"_s,
                                    u"Должность"_s,
                                    u"Подразделение"_s,
                                    u"Вредные производственные факторы и виды работ (пункты)"_s,
                                    u"Дата последнего осмотра"_s,
                                    u"Срок"_s};
    return header;
}

QString dayText(const std::optional<DateTime>& day) {
    return day ? formatDate(*day) : QString();
}

// `cells` must have room for nine strings. A missing birth date gives an empty cell, while the
// last two dates are always present in a row.
void fillCells(int number, const MedicalListRow& r, QString* cells) {
    cells[0] = QString::number(number);
    cells[1] = r.name;
    cells[2] = dayText(r.birthDate);
    cells[3] = r.sex;
    cells[4] = r.position;
    cells[5] = r.department;
    cells[6] = r.harmfulFactors;
    cells[7] = formatDate(r.lastExam);
    cells[8] = formatDate(r.due);
}

QString period(const MedicalList& list) {
    return u"с "_s + formatDate(list.from) + u" по "_s + formatDate(list.to);
}

QString periodForFile(const DateTime& from, const DateTime& to) {
    return fileDate(from) + u'-' + fileDate(to);
}

} // namespace

// Adds up the groups, so people without a department are counted too.
size_t MedicalList::count() const {
    size_t n = 0;
    for (const auto& [department, rows] : groups)
        n += rows.size();
    return n;
}

// Matches the lower-case single letter exactly; any other spelling gives an empty string, which a
// referral shows as a blank to fill in.
QString sexTitle(const QString& sex) {
    if (sex == u"м")
        return u"мужской"_s;
    if (sex == u"ж")
        return u"женский"_s;
    return {};
}

QString nobodyDueText(const DateTime& to) {
    return u"Ни у кого нет медосмотра со сроком по "_s + formatDate(to) + u" включительно."_s;
}

// Works in two passes: first the earliest due examination per employee id, then the employees,
// each joined to theirs by that id. Items whose employee is dismissed or absent from the store
// drop out in the second pass.
MedicalList medicalList(const AppStore& store, const DateTime& from, const DateTime& to) {
    MedicalList list;
    list.organisation = store.organisation();
    list.from = from.atMidnight();
    list.to = to.atMidnight();
    // Only the end of the period limits the choice, compared by whole days. For 1 to 31 March, an
    // examination due on 10 January or on 31 March is taken and one due on 1 April is not; `from`
    // serves the printed period alone.
    const qint64 last = dayNumber(to);
    // Each person's earliest examination due by the period's end: one overdue before it is still to be made.
    QHash<QString, const ControlItem*> earliest;
    for (const ItemPtr& item : store.items()) {
        if (item->kind != u"medosmotr")
            continue;
        const auto due = item->dueAt();
        if (!due || dayNumber(*due) > last)
            continue;
        // Indexing creates a null entry for a person met for the first time. Only items with a due
        // date get stored, which is why the kept one's date is dereferenced without a check; on
        // equal days the first item met stays.
        const ControlItem*& kept = earliest[item->employeeId];
        if (!kept || dayNumber(*due) < dayNumber(*kept->dueAt()))
            kept = item.get();
    }
    // Departments by name, as people spell them (case and spaces aside); the people of none last.
    std::map<QString, std::pair<QString, std::vector<MedicalListRow>>> byDepartment;
    std::vector<MedicalListRow> none;
    QSet<QString> seen;
    const DateTime today = store.now();
    for (const EmployeePtr& e : store.employees()) {
        if (e->dismissed(today) || seen.contains(e->id))
            continue;
        // Marked after the dismissal test, so a dismissed record does not hide a later employed
        // one with the same id.
        seen.insert(e->id);
        // Null when the person has no examination due by the period's end.
        const ControlItem* item = earliest.value(e->id);
        if (!item)
            continue;
        MedicalListRow row{e->name,           e->birthDate,   e->sex,        e->position, trimmed(e->department),
                           e->harmfulFactors, item->passedAt, *item->dueAt()};
        // The name was trimmed above, so a department of nothing but spaces counts as none.
        if (row.department.isEmpty()) {
            none.push_back(std::move(row));
            continue;
        }
        // Spellings that normalise alike share one group, and the group is shown under the first
        // spelling met. An empty name here means the group has just been created, since rows
        // without a department never reach this point.
        auto& group = byDepartment[normalizedName(row.department)];
        if (group.first.isEmpty())
            group.first = row.department;
        group.second.push_back(std::move(row));
    }
    const auto byName = [](const MedicalListRow& a, const MedicalListRow& b) { return nameLess(a.name, b.name); };
    std::vector<std::pair<QString, std::vector<MedicalListRow>>> groups;
    for (auto& [key, group] : byDepartment)
        groups.push_back(std::move(group));
    // The map ordered the groups by normalised key; people expect the order of nameLess, the one
    // used for names as well.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
    // Appended after the sort, otherwise the empty name would take part in the ordering and could
    // lose its place at the end.
    if (!none.empty())
        groups.emplace_back(QString(), std::move(none));
    for (auto& [department, rows] : groups)
        std::stable_sort(rows.begin(), rows.end(), byName);
    list.groups = std::move(groups);
    return list;
}

QByteArray medicalListPdf(const MedicalList& list, const DateTime& now) {
    const QString title = u"Поименный список работников, подлежащих периодическому медицинскому осмотру"_s;
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 28;
    frame.title = title;
    frame.orgLine = list.organisation.name;
    frame.subLine = u"Осмотры со сроком "_s + period(list) + u" и просроченные ранее · сформирован "_s +
                    formatDate(now) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Пункты вредных факторов и видов работ — по приложению к порядку проведения медосмотров."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title);
    // Numbering runs on across departments: with three people in the first, the second table
    // starts at 4.
    int number = 0;
    for (const auto& [department, rows] : list.groups) {
        doc.addText(department.isEmpty() ? u"Без подразделения"_s : department, pdf::TextStyle{11, true}, true);
        doc.addSpace(4);
        // Held by reference while its rows are added; the document keeps its blocks in a deque, so
        // the table stays put.
        pdf::Table& table =
            doc.addTable({pdf::Column::numberColumn(24), pdf::Column::flexible(2.4), pdf::Column::fixedWidth(62),
                          pdf::Column::fixedWidth(30), pdf::Column::flexible(1.8), pdf::Column::flexible(1.6),
                          pdf::Column::flexible(2.2), pdf::Column::fixedWidth(66), pdf::Column::fixedWidth(62)},
                         listHeader(), QMarginsF(4, 3, 4, 3));
        table.reserveRows(int(rows.size()));
        for (const MedicalListRow& r : rows) {
            QString cells[9];
            fillCells(++number, r, cells);
            table.addRow({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8]});
        }
        doc.addSpace(12);
    }
    doc.addText(u"Всего работников: "_s + QString::number(list.count()) + u'.', pdf::TextStyle{9});
    doc.addSignature(u"Представитель работодателя"_s);
    return doc.toPdf();
}

QByteArray medicalListCsv(const MedicalList& list) {
    QString out;
    Exporter::_appendCsvLine(out, listHeader().constData(), listHeader().size());
    int number = 0;
    for (const auto& [department, rows] : list.groups)
        for (const MedicalListRow& r : rows) {
            QString cells[9];
            fillCells(++number, r, cells);
            Exporter::_appendCsvLine(out, cells, 9);
        }
    // The mark at the front lets spreadsheet programs recognise the text as UTF-8, without which
    // Cyrillic may open garbled.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

void writeReferralsPdf(const MedicalList& list, QIODevice& device) {
    const QString title = u"Направление на медицинский осмотр"_s;
    const Organisation& org = list.organisation;
    pdf::PageFrame frame;
    frame.margin = 40;
    frame.title = title;
    frame.orgLine = org.name;
    frame.subLine = u"Периодический медицинский осмотр · приложение «Толвик»"_s;
    frame.disclaimer = u"Направление выдаётся работнику под подпись."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title);
    const pdf::TextStyle label{10, true};
    const pdf::TextStyle text{10};
    const QString blank = u"________________________________"_s;
    // An empty value becomes a ruled blank, so a referral with gaps in its data can be completed
    // by hand.
    const auto line = [&](const QString& name, const QString& value) {
        return name + u": "_s + (value.isEmpty() ? blank : value);
    };
    // The employer's and the clinic's lines are the same on every page: made once, and the same strings handed to
    // every page, so their glyphs are looked up once.
    const QString employer[] = {line(u"Наименование"_s, org.name), line(u"Адрес"_s, org.address),
                                line(u"Электронная почта"_s, org.email), line(u"Телефон"_s, org.phone),
                                line(u"Код ОКВЭД"_s, org.okved)};
    const QString clinic[] = {line(u"Наименование"_s, org.clinicName), line(u"Адрес"_s, org.clinicAddress),
                              line(u"ОГРН"_s, org.clinicOgrn)};
    const QString kind = line(u"Вид медицинского осмотра"_s, u"периодический"_s);
    // Flattens the groups so that a section's index leads straight to its person. The pointers
    // refer into `list`, which must stay unchanged until the document is written.
    std::vector<const MedicalListRow*> rows;
    rows.reserve(list.count());
    for (const auto& [department, group] : list.groups)
        for (const MedicalListRow& r : group)
            rows.push_back(&r);
    // An empty list still yields a readable document, with one sentence in place of the referrals.
    if (rows.empty()) {
        doc.addText(u"Нет работников с осмотром в этот срок."_s, text);
        doc.writePdf(device);
        return;
    }
    // One section per person, made when its page is laid out and again when it is painted.
    doc.setSections(int(rows.size()), [&](int index, pdf::Document& page) {
        // Runs during writePdf, more than once per person, so it must only read and give the same
        // content each time; a difference between the runs would put the painted page at odds with
        // its layout.
        const MedicalListRow& r = *rows[size_t(index)];
        const auto field = [&](const QString& fieldLine) {
            page.addText(fieldLine, text);
            page.addSpace(3);
        };
        page.addText(u"Работодатель"_s, label, true);
        for (const QString& f : employer)
            field(f);
        page.addSpace(8);
        page.addText(u"Медицинская организация"_s, label, true);
        for (const QString& f : clinic)
            field(f);
        page.addSpace(8);
        field(kind);
        page.addSpace(8);
        page.addText(u"Работник"_s, label, true);
        field(line(u"ФИО"_s, r.name));
        field(line(u"Дата рождения"_s, dayText(r.birthDate)));
        field(line(u"Пол"_s, sexTitle(r.sex)));
        field(line(u"Структурное подразделение"_s, r.department));
        field(line(u"Должность (профессия)"_s, r.position));
        field(line(u"Вредные и (или) опасные производственные факторы, виды работ (пункты)"_s, r.harmfulFactors));
        page.addSignature(u"Уполномоченный представитель работодателя"_s);
    });
    doc.writePdf(device);
}

QByteArray referralsPdf(const MedicalList& list) {
    return bytesWritten([&](QIODevice& device) { writeReferralsPdf(list, device); });
}

QString medicalListFileName(const DateTime& from, const DateTime& to, OutputKind output) {
    return u"tolvik-medical-list-"_s + periodForFile(from, to) + outputExtension(output);
}

QString referralsFileName(const DateTime& from, const DateTime& to) {
    return u"tolvik-referrals-"_s + periodForFile(from, to) + u".pdf"_s;
}

} // namespace tolvik
