#include "reports/ppe_reports.h"

#include "domain/people.h"
#include "domain/text.h"
#include "formats/ppe_files.h"
#include "reports/journal_pdf.h"
#include "reports/medical_papers.h"
#include "reports/pdf_layout.h"
#include "store/store.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

const QString kAppMark = u" · приложение «Толвик»"_s;
const QString kBlank = u"____________________"_s;

QString orBlank(const QString& value) {
    return value.isEmpty() ? kBlank : value;
}

// What stands in place of the worker's signature on a card kept electronically: the accounting document that
// carries it. Empty (a cell to sign in) without one.
QString documentText(const QString& number, const std::optional<DateTime>& date) {
    if (number.isEmpty())
        return {};
    return u"№ "_s + number + (date ? u" от "_s + formatDate(*date) : QString());
}

// «Орлова А. П.» for a full name, anything else as it was typed: the cell is narrow.
QString personShort(const QString& name) {
    const NameParts parts = splitFullName(name);
    return parts.firstName.isEmpty() ? name : shortName(parts);
}

QString fileSafe(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'-';
    return out;
}

QString periodLine(const DateTime& from, const DateTime& to) {
    return u"с "_s + formatDate(from) + u" по "_s + formatDate(to);
}

// The card's front: the person as the form lists them, two facts to a line and the numbers in a table, so that
// the issues start on the first page.
void addPerson(pdf::Document& doc, const Employee& person) {
    const pdf::TextStyle text{9};
    const QString gap = u"      "_s;
    const auto field = [](const QString& label, const QString& value) { return label + u": "_s + orBlank(value); };
    doc.addText(field(u"Фамилия, имя, отчество"_s, person.name), text);
    doc.addSpace(2);
    doc.addText(field(u"Структурное подразделение"_s, person.department) + gap +
                    field(u"Профессия (должность)"_s, person.position),
                text);
    doc.addSpace(2);
    // The day of a change of position is not kept by the program: left for the pen.
    doc.addText(
        field(u"Дата поступления на работу"_s, person.hireDate ? formatDate(*person.hireDate) : QString()) + gap +
            field(u"Дата изменения профессии (должности) или перевода в другое структурное подразделение"_s, QString()),
        text);
    doc.addSpace(4);
    pdf::Table& sizes = doc.addTable({pdf::Column::flexible(1.1), pdf::Column::flexible(1), pdf::Column::flexible(0.8),
                                      pdf::Column::flexible(1), pdf::Column::flexible(1), pdf::Column::flexible(1.2),
                                      pdf::Column::flexible(1), pdf::Column::flexible(1)},
                                     {u"Табельный номер"_s, u"Пол"_s, u"Рост"_s, u"Размер одежды"_s, u"Размер обуви"_s,
                                      u"Размер головного убора"_s, u"Размер СИЗОД"_s, u"Размер СИЗ рук"_s},
                                     QMarginsF(4, 2, 4, 2));
    sizes.headerStyle = pdf::TextStyle{7, true};
    sizes.addRow({person.personnelNumber, sexTitle(person.sex), person.height, person.clothingSize, person.shoeSize,
                  person.headSize, person.respiratorSize, person.gloveSize});
}

void addNorm(pdf::Document& doc, const PpeNormSet* norm) {
    const pdf::TextStyle text{9};
    if (!norm) {
        doc.addText(u"Предусмотрено нормами выдачи СИЗ: нормы для этой должности не заведены."_s, text);
        return;
    }
    QString whose = u"должность «"_s + norm->position + u'»';
    if (!norm->department.isEmpty())
        whose += u", подразделение «"_s + norm->department + u'»';
    doc.addText(u"Предусмотрено нормами выдачи СИЗ ("_s + whose + u"):"_s, text, true);
    doc.addSpace(3);
    pdf::Table& table = doc.addTable({pdf::Column::flexible(1), pdf::Column::fixedWidth(64),
                                      pdf::Column::fixedWidth(110), pdf::Column::fixedWidth(64)},
                                     {u"Наименование СИЗ"_s, u"Пункт норм"_s,
                                      u"Единица измерения, периодичность выдачи"_s, u"Количество на период"_s},
                                     QMarginsF(3, 1.5, 3, 1.5));
    table.headerStyle = pdf::TextStyle{7, true};
    table.cellStyle = pdf::TextStyle{7};
    table.reserveRows(int(norm->items.size()));
    for (const PpeNormItem& item : norm->items)
        table.addRow({item.note.isEmpty() ? item.name : item.name + u" ("_s + item.note + u')', item.point,
                      item.unit + u", "_s + ppeWearLabel(item.periodMonths), QString::number(item.quantity)});
}

// The back: one row per issue, its returns beside it, a line each.
void addIssues(pdf::Document& doc, const PpePersonRecords& records) {
    QHash<QString, std::vector<const PpeReturn*>> returns;
    for (const PpeReturn* r : records.returns)
        returns[r->issueId].push_back(r);
    // Widths for the usual texts on one line at 6 pt (a signature cell holds «№ ТН-1000 от 13.03.2026»): a row
    // is then 8 pt high, and three pages hold two hundred issues.
    pdf::Table& table = doc.addTable(
        {pdf::Column::flexible(1), pdf::Column::fixedWidth(72), pdf::Column::fixedWidth(35),
         pdf::Column::fixedWidth(16), pdf::Column::fixedWidth(44), pdf::Column::fixedWidth(74),
         pdf::Column::fixedWidth(35), pdf::Column::fixedWidth(16), pdf::Column::fixedWidth(44),
         pdf::Column::fixedWidth(74)},
        {u"Наименование СИЗ"_s, u"Модель, марка, артикул, сертификат или декларация соответствия"_s, u"Дата выдачи"_s,
         u"Кол."_s, u"Лицо, выдавшее СИЗ (ФИО, подпись)"_s, u"Подпись получившего СИЗ"_s, u"Дата возврата"_s, u"Кол."_s,
         u"Лицо, принявшее СИЗ (ФИО, подпись)"_s, u"Подпись сдавшего СИЗ"_s},
        QMarginsF(1.5, 0.5, 1.5, 0.5));
    table.headerStyle = pdf::TextStyle{6, true};
    table.cellStyle = pdf::TextStyle{6};
    if (records.issues.empty()) {
        // Lines to fill in by hand, tall enough to write in.
        table.padding = QMarginsF(1.5, 5, 1.5, 5);
        for (int i = 0; i < 20; ++i)
            table.addRow({u" "_s});
        return;
    }
    table.madeRows = int(records.issues.size());
    table.makeRow = [issues = records.issues, returns = std::move(returns)](int index, QString* cells) {
        const PpeIssue& issue = *issues[size_t(index)];
        cells[0] = issue.item;
        QStringList model;
        for (const QString& part : {issue.model, issue.certificate})
            if (!part.isEmpty())
                model << part;
        cells[1] = model.join(u", "_s);
        cells[2] = formatDate(issue.issuedAt);
        cells[3] = QString::number(issue.quantity);
        cells[4] = personShort(issue.issuedBy);
        cells[5] = documentText(issue.documentNumber, issue.documentDate);
        QStringList dates, quantities, receivers, documents;
        for (const PpeReturn* r : returns.value(issue.id)) {
            dates << formatDate(r->returnedAt);
            quantities << QString::number(r->quantity);
            receivers << personShort(r->receivedBy);
            documents << documentText(r->documentNumber, r->documentDate);
        }
        cells[6] = dates.join(u'\n');
        cells[7] = quantities.join(u'\n');
        cells[8] = receivers.join(u'\n');
        cells[9] = documents.join(u'\n');
    };
}

} // namespace

QByteArray ppeCardPdf(const AppStore& store, const Employee& person, const DateTime& now) {
    const Organisation& org = store.organisation();
    const QString title = u"Личная карточка учета выдачи СИЗ"_s;
    pdf::PageFrame frame;
    frame.margin = 20;
    frame.title = title;
    // The organisation shares the grey line with the person: every line of the frame is repeated on each page, and
    // the issues need the room.
    frame.subLine = (org.name.isEmpty() ? QString() : org.name + u" · "_s) + person.name +
                    (person.personnelNumber.isEmpty() ? QString() : u" · табельный № "_s + person.personnelNumber) +
                    u" · сформирована "_s + formatDate(now) + kAppMark;
    frame.disclaimer = u"Где вместо подписи работника указан учётный документ, подпись работника стоит в нём."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title + u" — "_s + person.name);

    doc.addText(u"Лицевая сторона"_s, pdf::TextStyle{10, true}, true);
    doc.addSpace(4);
    addPerson(doc, person);
    doc.addSpace(8);
    addNorm(doc, store.ppeNormOf(person));
    doc.addSpace(8);
    QString officer = org.safetyOfficerName;
    if (!officer.isEmpty() && !org.safetyOfficerPosition.isEmpty())
        officer += u", "_s + org.safetyOfficerPosition;
    doc.addText(u"Ответственное лицо за ведение карточки: "_s + orBlank(officer) + u"   ____________ (подпись)"_s,
                pdf::TextStyle{9});

    doc.addSpace(12);
    doc.addText(u"Оборотная сторона"_s, pdf::TextStyle{10, true}, true);
    doc.addSpace(4);
    const PpePersonRecords records = store.ppeRecordsFor(person.id);
    addIssues(doc, records);
    return doc.toPdf();
}

QString ppeCardFileName(const Employee& person, const DateTime& now) {
    QString stem = fileSafe(nameParts(person).surname);
    if (!person.personnelNumber.isEmpty())
        stem += (stem.isEmpty() ? QString() : u"-"_s) + fileSafe(person.personnelNumber);
    return u"tolvik-ppe-card-"_s + (stem.isEmpty() ? QString() : stem + u'-') + fileDate(now) + u".pdf"_s;
}

QByteArray ppeNeedPdf(const std::vector<PpeNeedLine>& lines, const DateTime& from, const DateTime& to,
                      const Organisation& org, const DateTime& now) {
    const QString title = u"Потребность в СИЗ"_s;
    pdf::PageFrame frame;
    frame.title = title;
    frame.orgLine = org.name;
    frame.subLine = u"На период "_s + periodLine(from, to) + u" · сформирована "_s + formatDate(now) + kAppMark;
    frame.disclaimer = u"Не выданное считается по норме, подлежащее замене — по каждой замене в периоде; "
                       u"учтены работники с нормами выдачи СИЗ."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title);
    if (lines.empty()) {
        doc.addText(u"Закупать нечего: в этот период нет ни замен, ни невыданных СИЗ."_s, pdf::TextStyle{10});
        return doc.toPdf();
    }
    pdf::Table& table =
        doc.addTable({pdf::Column::numberColumn(22), pdf::Column::flexible(3.2), pdf::Column::flexible(1.2),
                      pdf::Column::flexible(1.1), pdf::Column::fixedWidth(38), pdf::Column::fixedWidth(54),
                      pdf::Column::fixedWidth(54), pdf::Column::fixedWidth(56)},
                     {u"№"_s, u"Наименование СИЗ"_s, u"Вид"_s, u"Размер"_s, u"Ед. изм."_s, u"Количество"_s,
                      u"Из них не выдано"_s, u"Работников"_s},
                     QMarginsF(4, 3, 4, 3));
    table.headerStyle = pdf::TextStyle{8, true};
    table.reserveRows(int(lines.size()) + 2);
    int number = 0;
    for (const PpeNeedLine& line : lines)
        table.addRow({QString::number(++number), line.item, ppeKindLabel(line.kind), line.size, line.unit,
                      QString::number(line.quantity), QString::number(line.notIssued), QString::number(line.people)});
    // The totals shaded as the head is, apart from the lines.
    table.fills.assign(table.cells.size(), QColor());
    for (const PpeNeedTotal& total : ppeNeedTotals(lines))
        table.addRow({QString(), u"Итого"_s, QString(), QString(), total.unit, QString::number(total.quantity),
                      QString::number(total.notIssued), QString()});
    table.fills.resize(table.cells.size(), pdf::kHeaderFill);
    doc.addSpace(8);
    doc.addText(u"Позиций: "_s + QString::number(lines.size()) + u'.', pdf::TextStyle{9});
    doc.addSignature(u"Составил"_s);
    return doc.toPdf();
}

QByteArray ppeReplacementsPdf(const std::vector<PpeReplacement>& rows, const DateTime& from, const DateTime& to,
                              const Organisation& org, const DateTime& now) {
    const QString title = u"Замена СИЗ"_s;
    pdf::PageFrame frame;
    frame.orientation = QPageLayout::Landscape;
    frame.margin = 28;
    frame.title = title;
    frame.orgLine = org.name;
    frame.subLine = u"Период: "_s + periodLine(from, to) + u" · сформирован "_s + formatDate(now) + kAppMark;
    frame.disclaimer = u"Срок замены — день выдачи и срок носки по норме; «до износа» заменяется по факту износа."_s;
    pdf::Document doc(JournalPdf::pdfTheme(), frame, title);
    if (rows.empty()) {
        doc.addText(u"В этот период заменять нечего."_s, pdf::TextStyle{10});
        return doc.toPdf();
    }
    pdf::Table& table =
        doc.addTable({pdf::Column::numberColumn(22), pdf::Column::flexible(2), pdf::Column::flexible(1.5),
                      pdf::Column::flexible(1.4), pdf::Column::flexible(3), pdf::Column::flexible(1),
                      pdf::Column::fixedWidth(84), pdf::Column::fixedWidth(62), pdf::Column::fixedWidth(104)},
                     {u"№"_s, u"Сотрудник"_s, u"Должность"_s, u"Подразделение"_s, u"Наименование СИЗ"_s, u"Размер"_s,
                      u"Количество"_s, u"Последняя выдача"_s, u"Срок замены"_s},
                     QMarginsF(4, 3, 4, 3));
    table.reserveRows(int(rows.size()));
    const qint64 today = dayNumber(now);
    int number = 0;
    for (const PpeReplacement& r : rows) {
        const PpeDueLine& line = r.line;
        QString due = u"—"_s;
        if (line.notIssued())
            due = u"не выдано"_s;
        else if (line.dueAt)
            due = formatDate(*line.dueAt) + (dayNumber(*line.dueAt) < today ? u" (просрочено)"_s : QString());
        table.addRow({QString::number(++number), r.person ? r.person->name : QString(),
                      r.person ? r.person->position : QString(), r.person ? r.person->department : QString(),
                      line.norm.name, line.size,
                      ppeNormText(line.norm.quantity, line.norm.unit, line.norm.periodMonths),
                      line.last ? formatDate(line.last->issuedAt) : QString(), due});
    }
    doc.addSpace(8);
    doc.addText(u"Всего замен: "_s + QString::number(rows.size()) + u'.', pdf::TextStyle{9});
    return doc.toPdf();
}

QString ppeReplacementsFileName(const DateTime& from, const DateTime& to) {
    return u"tolvik-ppe-replacements-"_s + fileDate(from) + u'-' + fileDate(to) + u".pdf"_s;
}

} // namespace tolvik
