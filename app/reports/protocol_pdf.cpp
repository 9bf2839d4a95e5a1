#include "reports/protocol_pdf.h"

#include "domain/programs.h"
#include "store/store.h"
#include "reports/journal_pdf.h"
#include "reports/pdf_layout.h"
#include "formats/xlsx_writer.h"

#include <QHash>
#include <QPageSize>
#include <QSizeF>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// «Орлова Анна Петровна, директор»
QString memberLine(const SessionCommissionMember& m) {
    return m.position.isEmpty() ? m.name : m.name + u", "_s + m.position;
}

QString orgLine(const RegistryEmployer& e) {
    if (e.inn.isEmpty())
        return e.title;
    return e.title.isEmpty() ? u"ИНН "_s + e.inn : e.title + u", ИНН "_s + e.inn;
}

const QStringList& tableHeader() {
    static const QStringList header{u"№"_s,
                                    u"ФИО"_s,
                                    u"Должность"_s,
                                    u"Подразделение"_s,
                                    u"Результат проверки знаний"_s,
                                    u"Регистрационный номер в реестре"_s};
    return header;
}

std::vector<pdf::Column> columns() {
    return {pdf::Column::numberColumn(22), pdf::Column::flexible(3),   pdf::Column::flexible(2.2),
            pdf::Column::flexible(2),      pdf::Column::flexible(1.4), pdf::Column::flexible(1.8)};
}

// Portrait unless a name, position or department would break into more than two lines in its narrow column.
QPageLayout::Orientation orientationFor(const pdf::Theme& theme, const ProtocolData& data, qreal margin) {
    const qreal body = QPageSize(QPageSize::A4).size(QPageSize::Point).width() - 2 * margin - 22;
    const qreal unit = body / (3 + 2.2 + 2 + 1.4 + 1.8);
    const pdf::TextStyle cell{8};
    for (const ProtocolData::Row& r : data.rows) {
        const std::pair<QString, qreal> texts[] = {
            {r.person.fullName(), 3 * unit}, {r.person.position, 2.2 * unit}, {r.person.department, 2 * unit}};
        for (const auto& [text, width] : texts)
            if (!text.isEmpty() && pdf::wrapText(theme, text, cell, width - 8).size() > 2)
                return QPageLayout::Landscape;
    }
    return QPageLayout::Portrait;
}

} // namespace

ProtocolData protocolData(const AppStore& store, const TrainingSession& session) {
    ProtocolData d;
    d.number = session.protocolNumber;
    d.date = session.date;
    d.employer = registryEmployerFor(store);
    if (!session.trainerName.isEmpty() || !session.trainerInn.isEmpty())
        d.trainer = RegistryEmployer{session.trainerInn, session.trainerName};
    const TrainingProgram* program = programByKey(session.program);
    d.programTitle = program ? program->title : session.program;
    d.hours = session.hours;
    d.commission = session.commission;
    QHash<QString, const Employee*> people;
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, e.get());
    for (const SessionParticipant& p : session.participants) {
        const Employee* e = people.value(p.employeeId);
        d.rows.push_back(ProtocolData::Row{registryPersonFor(e ? *e : Employee{p.employeeId, p.name, p.position, {}}),
                                           p.passed, p.registryNumber});
    }
    return d;
}

QByteArray protocolPdf(const ProtocolData& data) {
    const pdf::Theme theme = JournalPdf::pdfTheme();
    pdf::PageFrame frame;
    frame.margin = 30;
    frame.orientation = orientationFor(theme, data, frame.margin);
    frame.title = u"Протокол проверки знаний требований охраны труда № "_s + data.number;
    frame.orgLine = orgLine(data.employer);
    frame.subLine = u"от "_s + formatDate(data.date) + u" · приложение «Толвик»"_s;
    frame.disclaimer = u"Протокол подписывают председатель и члены комиссии."_s;
    pdf::Document doc(theme, frame, u"Протокол проверки знаний № "_s + data.number);

    const pdf::TextStyle text{10};
    const pdf::TextStyle label{10, true};
    doc.addText(u"Дата проверки знаний: "_s + formatDate(data.date), text);
    doc.addText(u"Программа обучения: "_s + data.programTitle +
                    (data.hours > 0 ? u" ("_s + QString::number(data.hours) + u" ч)"_s : QString()),
                text);
    if (!data.trainer.title.isEmpty() || !data.trainer.inn.isEmpty())
        doc.addText(u"Обучение проведено: "_s + orgLine(data.trainer), text);
    doc.addSpace(6);
    if (!data.commission.empty()) {
        doc.addText(u"Комиссия в составе:"_s, label, true);
        for (const SessionCommissionMember& m : data.commission)
            doc.addText((m.isChair() ? u"председатель комиссии — "_s : u"член комиссии — "_s) + memberLine(m), text);
        doc.addSpace(6);
    }
    doc.addText(u"провела проверку знаний требований охраны труда работников:"_s, text, true);
    doc.addSpace(4);

    pdf::Table& table = doc.addTable(columns(), tableHeader(), QMarginsF(4, 3, 4, 3));
    table.reserveRows(int(data.rows.size()));
    int number = 0, passed = 0;
    for (const ProtocolData::Row& r : data.rows) {
        passed += r.passed ? 1 : 0;
        table.addRow({QString::number(++number), r.person.fullName(), r.person.position, r.person.department,
                      resultText(r.passed), r.registryNumber});
    }
    doc.addSpace(8);
    doc.addText(u"Всего проверено: "_s + QString::number(data.rows.size()) + u". Сдали: "_s + QString::number(passed) +
                    u". Не сдали: "_s + QString::number(int(data.rows.size()) - passed) + u"."_s,
                pdf::TextStyle{9});

    // A line to sign for the chair and for every member, with the name printed beside it.
    doc.addSpace(14);
    const auto sign = [&](const QString& role, const QString& name) {
        doc.addText(role + u"  ______________________  "_s + name, text);
        doc.addSpace(12);
    };
    bool chair = false;
    for (const SessionCommissionMember& m : data.commission)
        if (m.isChair() && !chair) {
            sign(u"Председатель комиссии"_s, m.name);
            chair = true;
        }
    if (!chair)
        sign(u"Председатель комиссии"_s, QString());
    int members = 0;
    for (const SessionCommissionMember& m : data.commission)
        if (!m.isChair()) {
            sign(u"Член комиссии"_s, m.name);
            ++members;
        }
    if (members == 0)
        sign(u"Член комиссии"_s, QString());
    return doc.toPdf();
}

namespace {

// «7-2026-03-02»: the protocol's number and date, as file names of a session's outputs carry them.
QString sessionFileStem(const TrainingSession& session) {
    QString number = session.protocolNumber;
    for (QChar& c : number)
        if (!c.isLetterOrNumber() && c != u'-')
            c = u'-';
    return (number.isEmpty() ? QString() : number + u'-') + fileDate(session.date);
}

} // namespace

QString protocolFileName(const TrainingSession& session) {
    return u"protocol-"_s + sessionFileStem(session) + u".pdf"_s;
}

QByteArray participantsXlsx(const ProtocolData& data) {
    std::vector<xlsx::ParticipantRow> rows;
    rows.reserve(data.rows.size());
    for (const ProtocolData::Row& r : data.rows)
        rows.push_back({r.person.fullName(), r.person.position, r.person.department, resultText(r.passed),
                        r.registryNumber});
    const QString title = data.number.isEmpty() ? u"Обучение "_s + formatDate(data.date)
                                                : u"Протокол № "_s + data.number;
    return xlsx::participantsWorkbook(title, rows);
}

QString participantsFileName(const TrainingSession& session) {
    return u"participants-"_s + sessionFileStem(session) + u".xlsx"_s;
}

} // namespace tolvik
