// Workbooks the program writes: read back by openpyxl to the values of the list and the matrix, by the program's
// own reader, and opened by LibreOffice; the matrix as a landscape PDF.
#include "formats/export.h"
#include "formats/importer.h"
#include "formats/xlsx_reader.h"
#include "formats/xlsx_writer.h"
#include "reports/matrix.h"
#include "store/store.h"
#include "support/openpyxl_read.h"
#include "support/pdf_tools.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

using test::openpyxlHere;
using test::readByOpenpyxl;
using test::rowsText;

namespace {

const DateTime kNow{2025, 3, 15, 10, 0};

struct Staff {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};

    Staff() {
        store.load();
        RecordBatch batch;
        batch.employees = {Employee{u"e1"_s, u"Иванов Иван"_s, u"Слесарь"_s, {}},
                           Employee{u"e2"_s, u"Петрова Анна"_s, {}, {}},
                           Employee{u"e3"_s, u"Сидоров Пётр"_s, u"Водитель"_s, {}}};
        const auto item = [&batch](const char16_t* id, const char16_t* employee, const char16_t* kind,
                                   const QString& title, DateTime passed, int months, const QString& note = {}) {
            ControlItem i;
            i.id = QString::fromUtf16(id);
            i.employeeId = QString::fromUtf16(employee);
            i.kind = QString::fromUtf16(kind);
            i.title = title;
            i.passedAt = passed;
            i.periodMonths = months;
            i.note = note;
            batch.items.push_back(i);
        };
        item(u"i1", u"e1", u"medosmotr", u"Периодический медосмотр"_s, {2024, 2, 1}, 12); // due 01.02.2025: overdue
        item(u"i2", u"e1", u"first_aid", u"Обучение первой помощи"_s, {2022, 4, 1}, 36);  // due 01.04.2025: soon
        item(u"i3", u"e2", u"custom", u"Работа на высоте"_s, {2025, 1, 10}, 12, u"=HYPERLINK(\"x\")"_s); // ok
        item(u"i4", u"e2", u"custom", u"работа  на высоте"_s, {2024, 1, 1}, 0); // the same column, no due date
        store.saveImported(batch);
    }
};

} // namespace

TEST(WorkbookWriting, ListReadsBackWithOpenpyxlAsTheCsvListHoldsIt) {
    if (!openpyxlHere())
        GTEST_SKIP() << "openpyxl is read on the Linux side";
    const Staff staff;
    const QJsonObject sheet = readByOpenpyxl(Exporter::xlsxBytes(staff.store, kNow));
    EXPECT_EQ(sheet[u"title"].toString(), u"Сроки"_s);
    EXPECT_EQ(sheet[u"freeze"].toString(), u"A2"_s);
    EXPECT_EQ(sheet[u"filter"].toString(), u"A1:H5"_s);
    EXPECT_TRUE(sheet[u"boldHeader"].toBool());
    const QString d = u" dd.mm.yyyy"_s;
    EXPECT_EQ(
        rowsText(sheet[u"rows"].toArray()),
        u"Сотрудник | Должность | Требование | Прошёл | Периодичность | Следующий срок | Статус | Заметка\n"
        u"Иванов Иван | Слесарь | Периодический медосмотр | date:2024-02-01%1 | 1 год | date:2025-02-01%1 | просрочено "
        u"| -\n"
        u"Иванов Иван | Слесарь | Обучение первой помощи | date:2022-04-01%1 | 3 года | date:2025-04-01%1 | скоро | -\n"
        u"Петрова Анна | - | Работа на высоте | date:2025-01-10%1 | 1 год | date:2026-01-10%1 | в порядке | "
        u"=HYPERLINK(\"x\")\n"
        u"Петрова Анна | - | работа  на высоте | date:2024-01-01%1 | бессрочно | - | в порядке | -"_s.arg(d));
    EXPECT_EQ(sheet[u"fills"].toArray().toVariantList(),
              QVariantList({u"F2=F0D4D2"_s, u"G2=F0D4D2"_s, u"F3=F0E1CC"_s, u"G3=F0E1CC"_s, u"F4=D2E2DB"_s,
                            u"G4=D2E2DB"_s, u"G5=D2E2DB"_s}));
    // Widths follow the texts: the requirement column is wider than the status column.
    const QJsonArray widths = sheet[u"widths"].toArray();
    EXPECT_GT(widths[2].toDouble(), widths[6].toDouble());
}

TEST(WorkbookWriting, MatrixReadsBackWithOpenpyxl) {
    if (!openpyxlHere())
        GTEST_SKIP() << "openpyxl is read on the Linux side";
    const Staff staff;
    const QJsonObject sheet = readByOpenpyxl(Matrix::xlsxBytes(Matrix::build(staff.store, kNow)));
    EXPECT_EQ(sheet[u"filter"].toString(), u"A1:E4"_s);
    EXPECT_EQ(rowsText(sheet[u"rows"].toArray()),
              u"Сотрудник | Должность | Периодический медосмотр | Обучение первой помощи | Работа на высоте\n"
              u"Иванов Иван | Слесарь | date:2025-02-01%1 | date:2025-04-01%1 | -\n"
              u"Петрова Анна | - | - | - | date:2026-01-10%1\n"
              u"Сидоров Пётр | Водитель | - | - | -"_s.arg(u" dd.mm.yyyy"_s));
    EXPECT_EQ(sheet[u"fills"].toArray().toVariantList(),
              QVariantList({u"C2=F0D4D2"_s, u"D2=F0E1CC"_s, u"E3=D2E2DB"_s}));
}

TEST(WorkbookWriting, ParticipantsWorkbookFromPlainRows) {
    const QByteArray book =
        xlsx::participantsWorkbook(u"Протокол №7: обучение по охране труда"_s,
                                   {{u"Иванов Иван"_s, u"Слесарь"_s, u"Цех 1"_s, u"сдал"_s, u"123-456"_s},
                                    {u"Петрова Анна"_s, u"Бухгалтер"_s, {}, u"не сдал"_s, {}}});
    // The sheet name loses the characters Excel refuses and keeps to 31 characters.
    const XlsxReader reader(book);
    ASSERT_EQ(reader.sheets().size(), 1u);
    EXPECT_EQ(reader.sheets()[0].name, u"Протокол №7 обучение по охране "_s.trimmed());
    QStringList lines;
    for (const QStringList& row : reader.rows(0))
        lines << row.join(u'|');
    EXPECT_EQ(lines,
              QStringList({u"№|ФИО|Должность|Подразделение|Результат|Номер в реестре"_s,
                           u"1|Иванов Иван|Слесарь|Цех 1|сдал|123-456"_s, u"2|Петрова Анна|Бухгалтер||не сдал"_s}));
}

// The list's rows are written as they are made, after the column widths: the widths come from the records, so the
// widest texts count wherever they stand: a long name and a note of two lines (the longer second) in the last row,
// a long position in the first. A text longer than a column may be stops at its cap.
TEST(WorkbookWriting, ListColumnsAreAsWideAsTheirWidestCellWhereverItStands) {
    if (!openpyxlHere())
        GTEST_SKIP() << "openpyxl is read on the Linux side";
    Staff staff;
    const QString name = u"Яковлева-Константинопольская Александра"_s; // last by name
    RecordBatch batch;
    batch.employees = {Employee{u"e9"_s, name, {}, {}}};
    staff.store.saveImported(batch);
    ControlItem last; // without a due date, as the last row already is, and last by name among those
    last.id = u"i9"_s;
    last.employeeId = u"e9"_s;
    last.kind = u"custom"_s;
    last.title = u"Обучение"_s;
    last.passedAt = {2024, 1, 1};
    last.periodMonths = 0;
    last.note = u"кабинет 5\nсогласовано с руководителем участка"_s; // 38 characters on its second line
    staff.store.saveItem(last);
    Employee first = *staff.store.employee(u"e1"_s);
    first.position = u"Слесарь механосборочных работ 5 разряда, наладчик станков и манипуляторов с программным "
                     u"управлением"_s;
    staff.store.updateEmployee(first);

    const QJsonObject sheet = readByOpenpyxl(Exporter::xlsxBytes(staff.store, kNow));
    const QJsonArray rows = sheet[u"rows"].toArray();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[5].toArray()[0].toString(), name);
    EXPECT_EQ(sheet[u"filter"].toString(), u"A1:H6"_s);
    // The same values held as cells and measured there give the same widths.
    xlsx::Sheet held{u"Сроки"_s, {}, {}};
    for (const QJsonValue& h : rows[0].toArray())
        held.header << h.toString();
    for (qsizetype r = 1; r < rows.size(); ++r) {
        std::vector<xlsx::Cell>& cells = held.rows.emplace_back();
        for (const QJsonValue& v : rows[r].toArray())
            cells.push_back(v.isNull()                            ? xlsx::Cell{}
                            : v.toString().startsWith(u"date:"_s) ? xlsx::Cell::ofDate({2025, 1, 1})
                                                                  : xlsx::Cell::ofText(v.toString()));
    }
    const QJsonArray expected = readByOpenpyxl(xlsx::workbookBytes({held}))[u"widths"].toArray();
    EXPECT_EQ(sheet[u"widths"].toArray(), expected);
    EXPECT_GT(expected[0].toDouble(), 45.0);
    EXPECT_GT(expected[7].toDouble(), 40.0);
}

// The program reads its own workbooks back to the texts of the CSV list: what a list exported today imports
// tomorrow.
TEST(WorkbookWriting, OwnReaderReadsTheListAsTheCsvListReads) {
    const Staff staff;
    const std::vector<QStringList> fromBook = importRowsFromBytes(Exporter::xlsxBytes(staff.store, kNow));
    const std::vector<QStringList> fromCsv = splitImportRows(decodeImportBytes(Exporter::csvBytes(staff.store, kNow)));
    ASSERT_EQ(fromBook.size(), fromCsv.size());
    for (size_t r = 0; r < fromBook.size(); ++r) {
        // The CSV marks a text that starts like a formula with an apostrophe, which the reading takes off again.
        QStringList csv = fromCsv[r];
        while (!csv.isEmpty() && csv.back().isEmpty())
            csv.removeLast();
        EXPECT_EQ(fromBook[r], csv) << r;
    }
}

TEST(MatrixReport, CellsColumnsAndFilters) {
    const Staff staff;
    const Matrix all = Matrix::build(staff.store, kNow);
    ASSERT_EQ(all.columns.size(), 3u);
    EXPECT_EQ(all.columns[2].key, u"custom:работа на высоте"_s);
    EXPECT_FALSE(all.grouped);
    ASSERT_EQ(all.rows.size(), 3u);
    const MatrixCell& heights = all.rows[1].cells[2];
    EXPECT_EQ(heights.count, 2);
    EXPECT_EQ(heights.item->id, u"i3"_s); // the one with a due date, not the open-ended one
    EXPECT_EQ(heights.text(), u"10.01.2026"_s);
    EXPECT_EQ(all.rows[2].cells[0].text(), QString());

    const auto names = [](const Matrix& m) {
        QStringList out;
        for (const MatrixRow& r : m.rows)
            out << r.person->name;
        return out;
    };
    EXPECT_EQ(names(Matrix::build(staff.store, kNow, {DueStatus::overdue, {}})), QStringList{u"Иванов Иван"_s});
    EXPECT_EQ(names(Matrix::build(staff.store, kNow, {DueStatus::ok, {}})), QStringList{u"Петрова Анна"_s});
    EXPECT_EQ(names(Matrix::build(staff.store, kNow, {{}, u""_s})), names(all)); // nobody has a department
    EXPECT_TRUE(Matrix::build(staff.store, kNow, {{}, u"Цех 1"_s}).rows.empty());
}

TEST(MatrixReport, LandscapePdfWithTheCells) {
    const Staff staff;
    const QByteArray pdf = Matrix::pdfBytes(staff.store, Matrix::build(staff.store, kNow), kNow);
    const QString info = test::runPdfTool(u"pdfinfo"_s, {}, pdf);
    EXPECT_TRUE(info.contains(u"842 x 595"_s) || info.contains(u"841.89 x 595.276"_s)) << info.toStdString();
    const QString text = test::runPdfTool(u"pdftotext"_s, {u"-layout"_s}, pdf);
    for (const QString& expected : {u"Матрица требований"_s, u"Иванов Иван"_s, u"01.02.2025"_s, u"01.04.2025"_s,
                                    u"10.01.2026"_s, u"Сотрудников: 3, с просроченными требованиями: 1"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
}

// LibreOffice opens both workbooks without a repair and converts them to PDF (slow: it starts a whole office).
TEST(LibreOffice, OpensTheWrittenWorkbooks) {
#if defined(TOLVIK_PDF_TOOLS)
    GTEST_SKIP() << "LibreOffice runs on the Linux side";
#endif
    const Staff staff;
    test::TempDir dir;
    const std::pair<QString, QByteArray> books[] = {
        {u"list.xlsx"_s, Exporter::xlsxBytes(staff.store, kNow)},
        {u"matrix.xlsx"_s, Matrix::xlsxBytes(Matrix::build(staff.store, kNow))}};
    for (const auto& [name, bytes] : books) {
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    QProcess office;
    office.start(u"soffice"_s,
                 {u"--headless"_s, u"-env:UserInstallation=file://"_s + dir.file(u"profile"_s), u"--convert-to"_s,
                  u"pdf"_s, u"--outdir"_s, dir.path(), dir.file(u"list.xlsx"_s), dir.file(u"matrix.xlsx"_s)});
    ASSERT_TRUE(office.waitForFinished(180000));
    EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
    for (const QString& name : {u"list"_s, u"matrix"_s}) {
        const QString text = test::runPdfTool(u"pdftotext"_s, {}, test::readWhole(dir.file(name + u".pdf"_s)));
        EXPECT_TRUE(text.contains(u"Иванов Иван"_s)) << name.toStdString() << ": " << text.toStdString();
    }
}
