/*
 * Checks the CSV list byte by byte, then the names, MIME types and folders that saved output gets.
 * The CSV cases fill a store with people and requirements under a fixed clock and compare the
 * exporter's result with a hand-written table. The folder case follows the bytes to disk through a
 * saver bound to a folder, so it depends on the order of its saves. The last cases need no store:
 * they look up names and types by output kind and use a recording callback in place of the disk.
 */
#include "domain/errors.h"
#include "store/store.h"
#include "formats/export.h"
#include "formats/save_io.h"
#include "support/fake_platform.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as "(missing)", so a lost file fails the comparison with a
// readable text and cannot pass for an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

struct CsvFixture : ::testing::Test {
    test::TempDir dir;
    // Must stay below dir, because members are initialised in declaration order and the store
    // takes its path from dir. The fixed clock decides both the statuses and the date in the file
    // names; with the real time the expected texts would go stale.
    AppStore store{dir.path(), [] { return DateTime{2025, 3, 15, 18, 45}; }};
    void SetUp() override { store.load(); }

    EmployeePtr person(const QString& name, const QString& position = {}) {
        return test::addPerson(store, name, position);
    }
    // A period of 0 months means no deadline, and employeeId need not belong to anyone in the
    // store; the ordering test uses both.
    ItemPtr item(const QString& employeeId, const QString& title, DateTime passed, int months, QString note = {}) {
        return test::addItem(store, employeeId, title, passed, months, note);
    }
};

// The first three bytes are the UTF-8 byte order mark. The tests compare whole outputs, so the
// mark and the final line break are part of what the export must give.
const char kHeader[] = "\xEF\xBB\xBF"
                       "Сотрудник;Должность;Требование;Прошёл;Периодичность;Следующий срок;Статус;Заметка\n";

} // namespace

TEST(CsvCell, QuotingAndLineBreaks) {
    const std::pair<QString, QString> cases[] = {
        {u"просто текст"_s, u"просто текст"_s},
        {u"запятая, и  пробелы "_s, u"запятая, и  пробелы "_s},
        {u"а;б"_s, u"\"а;б\""_s},
        {u"Медосмотр \"годовой\""_s, u"\"Медосмотр \"\"годовой\"\"\""_s},
        {u"две\nстроки; вторая"_s, u"\"две строки; вторая\""_s},
        {u"конец\r\nстроки"_s, u"конец  строки"_s},
        {u""_s, u""_s},
        // What a spreadsheet would run as a formula is written as text, with the apostrophe that marks it so.
        {u"=HYPERLINK(\"http://example.org\";\"Анкета\")"_s,
         u"\"'=HYPERLINK(\"\"http://example.org\"\";\"\"Анкета\"\")\""_s},
        {u"=cmd|' /C calc'!A0"_s, u"'=cmd|' /C calc'!A0"_s},
        {u"@SUM(A1)"_s, u"'@SUM(A1)"_s},
        {u"+1+1"_s, u"'+1+1"_s},
        {u"-"_s, u"'-"_s},
        {u"\tтаб"_s, u"'\tтаб"_s},
        {u"\r"_s, u"' "_s},
        {u"\r\n=1"_s, u"'  =1"_s},
        {u"a=b-c"_s, u"a=b-c"_s},
        {u" =1"_s, u" =1"_s},
    };
    // The first character is judged before line breaks turn into spaces: "\r" gains an apostrophe
    // and becomes "' ", while " =1" stays as it is. CR and LF are replaced one for one, so
    // "\r\n=1" gives an apostrophe, two spaces and "=1". Only then come the quotes, which is why
    // the apostrophe stands inside them.
    for (const auto& [text, cell] : cases)
        EXPECT_EQ(Exporter::_csvCell(text), cell) << text.toStdString();
}

TEST_F(CsvFixture, RowsInDeadlineOrderWithStatusesAtTheExportMoment) {
    const auto ivanov = person(u"Иванов Иван"_s, u"Слесарь"_s);
    // Export on 15.03.2025: due in 31 days, in 30 days, yesterday; one without period; one without employee.
    item(ivanov->id, u"Медосмотр"_s, DateTime::localDate(2024, 4, 15), 12);
    // Six months from 14.10.2024 is 14.04.2025, exactly 30 days after the export, and still counts
    // as soon; the 31 days of the item above do not. In the note the line break becomes a space,
    // and the semicolon forces the quotes.
    item(ivanov->id, u"Инструктаж"_s, DateTime::localDate(2024, 10, 14), 6, u"цех 2;\nсмена Б"_s);
    item(ivanov->id, u"Обучение \"ОТ\""_s, DateTime::localDate(2022, 3, 14), 36);
    // Without a period there is no deadline: the cell stays empty, the status is in order however
    // old the date, and the row sorts after the dated ones.
    item(ivanov->id, u"Вводный инструктаж"_s, DateTime::localDate(2020, 1, 1), 0);
    // No employee has this id. The row is still exported, with a dash for the name and an empty
    // position.
    item(u"gone"_s, u"СИЗ"_s, DateTime::localDate(2024, 9, 1), 12);

    // Rows follow the deadlines, not the order of adding: 14.03, 14.04, 15.04 and 01.09.2025, then
    // the one without a date.
    const QByteArray expected =
        QByteArray(kHeader) +
        u"Иванов Иван;Слесарь;\"Обучение \"\"ОТ\"\"\";14.03.2022;3 года;14.03.2025;просрочено;\n"
        u"Иванов Иван;Слесарь;Инструктаж;14.10.2024;6 месяцев;14.04.2025;скоро;\"цех 2; смена Б\"\n"
        u"Иванов Иван;Слесарь;Медосмотр;15.04.2024;1 год;15.04.2025;в порядке;\n"
        u"—;;СИЗ;01.09.2024;1 год;01.09.2025;в порядке;\n"
        u"Иванов Иван;Слесарь;Вводный инструктаж;01.01.2020;бессрочно;;в порядке;\n"_s.toUtf8();
    EXPECT_EQ(Exporter::csvBytes(store), expected);
}

// Names, positions, titles and notes are whatever was typed or imported; only their cells in the list change.
TEST_F(CsvFixture, FormulaLikeTextsAreWrittenAsText) {
    const auto e = person(u"=HYPERLINK(\"http://example.org\",\"Иванов\")"_s, u"@SUM(A1)"_s);
    item(e->id, u"+1+1"_s, DateTime::localDate(2024, 4, 15), 12, u"-5"_s);
    // The name is quoted for its inner quotes, not its commas; the other cells get the apostrophe
    // alone.
    const QByteArray expected =
        QByteArray(kHeader) + u"\"'=HYPERLINK(\"\"http://example.org\"\",\"\"Иванов\"\")\";'@SUM(A1);"
                              u"'+1+1;15.04.2024;1 год;15.04.2025;в порядке;'-5\n"_s.toUtf8();
    EXPECT_EQ(Exporter::csvBytes(store), expected);
    EXPECT_EQ(store.employees()[0]->name, u"=HYPERLINK(\"http://example.org\",\"Иванов\")"_s);
    EXPECT_EQ(store.items()[0]->title, u"+1+1"_s);
}

TEST_F(CsvFixture, EmptyStoreGivesTheHeaderAlone) {
    EXPECT_EQ(Exporter::csvBytes(store), QByteArray(kHeader));
}

TEST_F(CsvFixture, ReportsGoToTheirFolderAndNeverReplaceOneAnother) {
    test::FakeFolders folders;
    // Nothing chosen: «Толвик» in the documents, made on the first save.
    const QString folder = QDir(folders.documentsDir()).filePath(u"Толвик"_s);
    EXPECT_EQ(outputFolder(store, folders), folder);
    // The day in the name comes from the store's clock, and the export returns the path its saver
    // reports.
    EXPECT_EQ(Exporter::exportCsv(store, saveBytesInto(outputFolder(store, folders))),
              QDir(folder).filePath(u"tolvik-2025-03-15.csv"_s));
    EXPECT_EQ(readAll(QDir(folder).filePath(u"tolvik-2025-03-15.csv"_s)), QByteArray(kHeader));

    // The same day again: numbered copies beside the first, which stays as it was.
    person(u"Иванов Иван"_s);
    EXPECT_EQ(Exporter::exportCsv(store, saveBytesInto(folder)), QDir(folder).filePath(u"tolvik-2025-03-15 (2).csv"_s));
    // These bytes differ from the header, so the reading of the first file below would show an
    // overwrite.
    EXPECT_EQ(saveBytes(folder, u"tolvik-2025-03-15.csv"_s, "third"),
              QDir(folder).filePath(u"tolvik-2025-03-15 (3).csv"_s));
    EXPECT_EQ(readAll(QDir(folder).filePath(u"tolvik-2025-03-15.csv"_s)), QByteArray(kHeader));
    // Asking for a free name reserves nothing: the plain name is returned until a file is really
    // saved under it. Without an extension the number goes at the end; otherwise it goes before
    // the extension.
    EXPECT_EQ(freeFileName(folder, u"README"_s), u"README"_s);
    saveBytes(folder, u"README"_s, "x");
    EXPECT_EQ(freeFileName(folder, u"README"_s), u"README (2)"_s);

    // A chosen folder is kept beside the data and survives a restart.
    const QString chosen = dir.file(u"Отчёты/ОТ"_s);
    setOutputFolder(store, chosen);
    // A second store on the same folder sees only what reached the disk, so the choice must be
    // written by setOutputFolder itself, with no separate save.
    AppStore reopened{dir.path()};
    reopened.load();
    EXPECT_EQ(outputFolder(reopened, folders), chosen);
}

TEST(OutputFiles, NamesAndTypes) {
    const DateTime day = DateTime::localDate(2025, 3, 7);
    EXPECT_EQ(outputFileName(OutputKind::listCsv, day), u"tolvik-2025-03-07.csv"_s);
    EXPECT_EQ(outputFileName(OutputKind::journalPdf, day), u"tolvik-2025-03-07.pdf"_s);
    EXPECT_EQ(outputFileName(OutputKind::planPdf, day), u"tolvik-plan-2025-03-07.pdf"_s);
    EXPECT_EQ(outputFileName(OutputKind::admissionPdf, day), u"tolvik-list-2025-03-07.pdf"_s);
    EXPECT_EQ(outputFileName(OutputKind::calendar, day), u"tolvik-calendar-2025-03-07.ics"_s);
    EXPECT_EQ(outputMimeType(OutputKind::listCsv), u"text/csv"_s);
    EXPECT_EQ(outputMimeType(OutputKind::planPdf), u"application/pdf"_s);
    EXPECT_EQ(outputMimeType(OutputKind::calendar), u"text/calendar"_s);
}

TEST(OutputFiles, EveryKindHasItsExtensionAndType) {
    const DateTime day = DateTime::localDate(2025, 3, 7);
    const QString pdf = u"application/pdf"_s, csv = u"text/csv"_s,
                  xlsx = u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s;
    struct Case {
        OutputKind kind;
        QString name; // empty: named by more than the day
        QString extension;
        QString type;
    };
    // Nothing ties this table to the enum, so a new kind needs its own row here to be covered.
    const Case cases[] = {
        {OutputKind::listCsv, u"tolvik-2025-03-07.csv"_s, u".csv"_s, csv},
        {OutputKind::journalPdf, u"tolvik-2025-03-07.pdf"_s, u".pdf"_s, pdf},
        {OutputKind::planPdf, u"tolvik-plan-2025-03-07.pdf"_s, u".pdf"_s, pdf},
        {OutputKind::admissionPdf, u"tolvik-list-2025-03-07.pdf"_s, u".pdf"_s, pdf},
        {OutputKind::calendar, u"tolvik-calendar-2025-03-07.ics"_s, u".ics"_s, u"text/calendar"_s},
        {OutputKind::listXlsx, u"tolvik-2025-03-07.xlsx"_s, u".xlsx"_s, xlsx},
        {OutputKind::matrixXlsx, u"tolvik-matrix-2025-03-07.xlsx"_s, u".xlsx"_s, xlsx},
        {OutputKind::matrixPdf, u"tolvik-matrix-2025-03-07.pdf"_s, u".pdf"_s, pdf},
        {OutputKind::briefingJournalPdf, QString(), u".pdf"_s, pdf},
        {OutputKind::briefingJournalCsv, QString(), u".csv"_s, csv},
        {OutputKind::medicalListPdf, QString(), u".pdf"_s, pdf},
        {OutputKind::medicalListCsv, QString(), u".csv"_s, csv},
    };
    for (const Case& c : cases) {
        // The extension comes first because four of the kinds have no name to tell them apart in a
        // failure.
        SCOPED_TRACE(c.extension.toStdString() + " " + c.name.toStdString());
        // An empty result means the caller must supply the name, as the saveOutput overload taking
        // one allows.
        EXPECT_EQ(outputFileName(c.kind, day), c.name);
        EXPECT_EQ(outputExtension(c.kind), c.extension);
        EXPECT_EQ(outputMimeType(c.kind), c.type);
    }
}

TEST(OutputFiles, SavedUnderTheNameOfTheirKindWithItsType) {
    QString savedName, savedType;
    QByteArray savedBytes;
    const SaveBytes save = [&](const QString& name, const QByteArray& bytes, const QString& type) {
        savedName = name, savedBytes = bytes, savedType = type;
        return u"/out/"_s + name;
    };
    // The "/out/" prefix is added only by the callback, so finding it here shows that saveOutput
    // hands back the callback's path.
    EXPECT_EQ(saveOutput(save, OutputKind::matrixXlsx, DateTime::localDate(2025, 3, 7), "PK"),
              u"/out/tolvik-matrix-2025-03-07.xlsx"_s);
    EXPECT_EQ(savedBytes, QByteArray("PK"));
    EXPECT_EQ(savedType, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"_s);
    // A given name is kept as it is, and the type follows the kind alone: "протокол.pdf" is saved
    // as text/csv.
    EXPECT_EQ(saveOutput(save, u"протокол.pdf"_s, OutputKind::medicalListCsv, "a;b"), u"/out/протокол.pdf"_s);
    EXPECT_EQ(savedType, u"text/csv"_s);
    // Successive writes to the device are joined in order, 4 and 3 bytes into 7.
    EXPECT_EQ(bytesWritten([](QIODevice& device) { device.write("one "), device.write("two"); }),
              QByteArray("one two"));
}
