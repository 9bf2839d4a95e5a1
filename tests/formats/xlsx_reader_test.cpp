// Reading workbooks: real files made by openpyxl and LibreOffice import to the records of the same list as CSV;
// workbooks made part by part show each kind of cell; hostile and broken files end in one Russian message.
#include "domain/errors.h"
#include "formats/importer.h"
#include "formats/xlsx_reader.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "support/workbook_files.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

// The store's clock, fixed so that imports give the same records on any day.
const DateTime kNow{2025, 3, 15, 10, 0};

// EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
// return. A missing fixture is reported and reads as empty.
QByteArray fixture(const QString& name) {
    QFile file(QStringLiteral(TOLVIK_FIXTURES "/workbooks/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// One import into a store of its own, kept together with its result. The member order matters: the
// store is built from dir.path(), so dir must come first, and on destruction the store goes before
// its directory.
struct Imported {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    ImportResult result;

    // An empty sheet name leaves the choice of sheet to the importer, which takes the first
    // visible one.
    explicit Imported(const QByteArray& bytes, QStringView sheet = {}) {
        store.load();
        result = importRows(store, importRowsFromBytes(bytes, sheet));
    }
    // The same file read row by row as the import goes.
    explicit Imported(QIODevice& file) {
        store.load();
        result = importRows(store, ImportFile(file));
    }

    // Every person with their requirements, in a stable order and without ids.
    QStringList records() const {
        // Turns the store into text that two imports can be compared by. A person reads as
        // "name|position {kind|title|date|months; ...}".
        QStringList out;
        for (const EmployeePtr& e : store.employees()) {
            QStringList items;
            for (const ItemPtr& i : store.items())
                if (i->employeeId == e->id)
                    items << i->kind + u'|' + i->title + u'|' + formatDate(i->passedAt) + u'|' +
                                 QString::number(i->periodMonths);
            // Items are sorted within a person and people among themselves, so the store's own
            // order cannot make equal imports differ.
            items.sort();
            out << e->name + u'|' + e->position + u" {"_s + items.join(u"; "_s) + u'}';
        }
        out.sort();
        return out;
    }
};

// Goes straight to the reader by sheet index, without the importer's choice of format and sheet,
// so a failure points at the reader.
std::vector<QStringList> rowsOf(const QByteArray& book, int sheet = 0) {
    return XlsxReader(book).rows(sheet);
}

// Empty cells stay visible as doubled bars, so a cell shifted by one column changes the text.
QString joined(const std::vector<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& r : rows)
        lines << r.join(u'|');
    return lines.join(u'\n');
}

} // namespace

TEST(WorkbookImport, RealWorkbooksGiveTheRecordsOfTheSameCsv) {
    const Imported csv(fixture(u"staff.csv"_s));
    // Pinning five people and no problems first keeps the comparisons below from passing on two
    // empty imports.
    ASSERT_EQ(csv.records().size(), 5);
    ASSERT_TRUE(csv.result.problems.isEmpty()) << csv.result.problems.join(u'\n').toStdString();
    for (const QString& name :
         {u"openpyxl_dates.xlsx"_s, u"openpyxl_serials.xlsx"_s, u"openpyxl_text.xlsx"_s, u"openpyxl_1904.xlsx"_s,
          u"libreoffice.xlsx"_s, u"libreoffice_text.xlsx"_s, u"libreoffice_layout.xlsx"_s}) {
        SCOPED_TRACE(name.toStdString());
        const Imported book(fixture(name));
        EXPECT_EQ(book.records(), csv.records());
        EXPECT_EQ(book.result.summary(), csv.result.summary());
        EXPECT_EQ(book.result.problems, csv.result.problems);
        // The second way in: the same bytes as a device, which the import reads while it goes. It
        // must end in the same records and summary as reading the whole.
        QBuffer device;
        device.setData(fixture(name));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const Imported streamed(device);
        EXPECT_EQ(streamed.records(), csv.records());
        EXPECT_EQ(streamed.result.summary(), csv.result.summary());
    }
}

TEST(WorkbookImport, ProblemRowsAreListedAsForCsv) {
    // Problem rows are counted from the first row under the header, so sheet row 2 is "Строка 1".
    // Row 3 has only a cell B3, so its name in column A is empty, not shifted into place.
    test::MiniBook book;
    book.sheets.push_back(
        {u"Лист1"_s, "<sheetData>" + test::inlineRow(1, {u"ФИО"_s, u"Должность"_s, u"Требование"_s, u"Дата"_s}) +
                         test::inlineRow(2, {u"Иванов"_s, u"Слесарь"_s, u"Медосмотр"_s, u"вчера"_s}) +
                         "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>Без имени</t></is></c></row>"
                         "</sheetData>"});
    const Imported imported(book.bytes());
    EXPECT_EQ(imported.result.problems,
              QStringList({u"Строка 1: не понятна дата «вчера»."_s, u"Строка 2: не указано ФИО."_s}));
}

TEST(WorkbookCells, EveryKindOfCellReadsAsItsShownText) {
    test::MiniBook book;
    // Shared strings: plain, rich text in runs, and one with a phonetic reading that is not shown.
    book.sharedStrings = "<si><t>Иванов</t></si>"
                         "<si><r><rPr><b/></rPr><t>Пётр</t></r><r><t xml:space=\"preserve\"> Ильич</t></r></si>"
                         "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>";
    // Styles: 0 general, 1 built-in date 14, 2 a custom date code, 3 a custom number code with a quoted "d".
    book.styles = "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"DD/MM/YYYY;@\"/>"
                  "<numFmt numFmtId=\"165\" formatCode=\"0&quot; дн&quot;\"/></numFmts>"
                  "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
                  "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
                  "<xf numFmtId=\"165\"/></cellXfs>";
    // A cell's "s" counts within cellXfs alone. The cellStyleXfs entry above has date format 14 as
    // a trap: if it were counted too, every index would shift by one and A2, which has no style,
    // would read as a date and not as 12.
    book.sheets.push_back(
        {u"Данные"_s,
         "<sheetData>"
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
         "<c r=\"D1\" t=\"inlineStr\"><is><r><t>Ин</t></r><r><t>лайн</t></r></is></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"B2\"><v>12.5</v></c><c r=\"C2\"><v>1E+20</v></c>"
         "<c r=\"D2\" s=\"1\"><v>45974</v></c><c r=\"E2\" s=\"2\"><v>45974.75</v></c><c r=\"F2\" "
         "s=\"3\"><v>7</v></c></row>"
         // Formulas with the values their program computed, one without any; booleans, errors, ISO date cells.
         "<row r=\"3\"><c r=\"A3\" s=\"1\"><f>DATE(2025,11,13)</f><v>45974</v></c>"
         "<c r=\"B3\" t=\"str\"><f>A1&amp;\"!\"</f><v>Иванов!</v></c><c r=\"C3\"><f>1+1</f></c>"
         "<c r=\"D3\" t=\"b\"><v>1</v></c><c r=\"E3\" t=\"e\"><v>#N/A</v></c><c r=\"F3\" "
         "t=\"d\"><v>2025-11-13T00:00:00</v></c></row>"
         // Cells far right and without references: AB is column 28, a cell without "r" follows the one before.
         "<row r=\"5\"><c r=\"Z5\" t=\"inlineStr\"><is><t>Z</t></is></c><c t=\"inlineStr\"><is><t>AA</t></is></c>"
         "<c r=\"AB5\" t=\"inlineStr\"><is><t>AB</t></is></c></row>"
         "<row><c t=\"inlineStr\"><is><t>шестая</t></is></c></row>"
         "</sheetData>"});
    const std::vector<QStringList> rows = rowsOf(book.bytes());
    // Five and not six: the sheet has rows 1, 2, 3, 5 and one without a number, and the missing
    // row 4 gives no empty row.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], QStringList({u"Иванов"_s, u"Пётр Ильич"_s, u"漢字"_s, u"Инлайн"_s}));
    // Numbers are written anew, so 1E+20 comes out as 1e+20. The date cells drop their time,
    // 45974.75 being the same day as 45974, and the quoted text of a number format is not added to
    // the 7.
    EXPECT_EQ(rows[1], QStringList({u"12"_s, u"12.5"_s, u"1e+20"_s, u"13.11.2025"_s, u"13.11.2025"_s, u"7"_s}));
    // The formula without a stored value gives an empty cell, since formulas are not computed, and
    // it still holds its place so that D3 stays fourth.
    EXPECT_EQ(rows[2],
              QStringList({u"13.11.2025"_s, u"Иванов!"_s, QString(), u"ИСТИНА"_s, u"#N/A"_s, u"13.11.2025"_s}));
    // Z is column 26, so 25 empty cells stand before it, and the row ends at AB, column 28.
    ASSERT_EQ(rows[3].size(), 28);
    // Index 25 is column Z. The cell without a reference lands in AA, column 27.
    EXPECT_EQ(rows[3].mid(25), QStringList({u"Z"_s, u"AA"_s, u"AB"_s}));
    EXPECT_EQ(rows[4], QStringList({u"шестая"_s}));
}

TEST(WorkbookCells, DateSerialsInBothDateSystems) {
    // An empty text means that the serial stands for no date.
    struct Case {
        double serial;
        bool date1904;
        const char16_t* text;
    };
    // Serial 60 is the extra day, so serials from 61 on run one ahead of the real calendar. The
    // 1904 system starts at 0 and is 1462 days behind: 45974 and 44512 are both 13.11.2025. On
    // rounding, 0.00000001 of a day is 0.864 ms, which leaves 23:59:59.999, while 0.000000001 is
    // 0.0864 ms and rounds up to midnight. The value 1e300 fits no integer type, so the range has
    // to be checked before any conversion.
    const Case cases[] = {
        {1, false, u"01.01.1900"},
        {59, false, u"28.02.1900"},
        {60, false, u"29.02.1900"}, // the day Excel counts and no calendar has
        {61, false, u"01.03.1900"},
        {45974, false, u"13.11.2025"},
        {45974.99999999, false, u"13.11.2025"},  // 23:59:59.999: still the same day
        {45974.999999999, false, u"14.11.2025"}, // rounds to the next millisecond, as Excel shows it
        {2958465, false, u"31.12.9999"},
        {2958466, false, u""},
        {0, false, u""},
        {-1, false, u""},
        {0, true, u"01.01.1904"},
        {44512, true, u"13.11.2025"},
        {1e300, true, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_workbookDateText(c.serial, c.date1904), QString::fromUtf16(c.text))
            << c.serial << (c.date1904 ? " (1904)" : "");
}

TEST(WorkbookCells, DateFormats) {
    // Low ids are built in and decided without a code; for 164 the code decides. A letter "d"
    // counts only as a live format letter, not inside quotes, after a backslash or in a colour
    // such as [Red], while elapsed hours in [h]:mm do count as a date format.
    const std::tuple<int, const char16_t*, bool> cases[] = {
        {0, u"", false},
        {14, u"", true},
        {22, u"", true},
        {49, u"", false},
        {164, u"DD.MM.YYYY", true},
        {164, u"[$-419]D MMMM YYYY", true},
        {164, u"General", false},
        {164, u"0.00", false},
        {164, u"#,##0\" дней\"", false},
        {164, u"\\d0", false},
        {164, u"[Red]0", false},
        {164, u"[h]:mm", true},
        {164, u"0.00E+00", false},
        {164, u"@", false},
    };
    for (const auto& [id, code, date] : cases)
        EXPECT_EQ(_isDateFormat(id, QString::fromUtf16(code)), date)
            << id << " " << QString::fromUtf16(code).toStdString();
}

TEST(WorkbookLayout, MergedRangesAndEmptyLeadingColumns) {
    // The third merge covers the whole grid, over a million rows by 16,384 columns. The expected
    // text shows that it is not filled out.
    test::MiniBook book;
    // The table starts at column C; the header «Дата» is merged over two columns, a name down over two rows.
    book.sheets.push_back({u"Лист"_s, "<sheetData>"
                                      "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>ФИО</t></is></c>"
                                      "<c r=\"D2\" t=\"inlineStr\"><is><t>Дата</t></is></c></row>"
                                      "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>Иванов</t></is></c><c r=\"D3\" "
                                      "t=\"inlineStr\"><is><t>1</t></is></c>"
                                      "<c r=\"E3\" t=\"inlineStr\"><is><t>2</t></is></c></row>"
                                      "<row r=\"4\"><c r=\"D4\" t=\"inlineStr\"><is><t>3</t></is></c></row>"
                                      "<row r=\"7\"><c r=\"C7\" t=\"inlineStr\"><is><t>Петров</t></is></c></row>"
                                      "</sheetData>"
                                      "<mergeCells count=\"3\"><mergeCell ref=\"D2:E2\"/><mergeCell ref=\"C3:C4\"/>"
                                      "<mergeCell ref=\"A1:XFD1048576\"/></mergeCells>"});
    // Columns A and B are empty throughout and fall away, so C becomes the first cell. D2 is
    // repeated into E2, C3 into C4, and the missing rows 5 and 6 give nothing.
    EXPECT_EQ(joined(rowsOf(book.bytes())), u"ФИО|Дата|Дата\nИванов|1|2\nИванов|3\nПетров"_s);
}

TEST(WorkbookSheets, HiddenSheetsAreListedButNotReadByDefault) {
    test::MiniBook book;
    // The hidden sheet comes first, so a default of simply index 0 would be caught.
    book.sheets.push_back(
        {u"Служебный"_s, "<sheetData>" + test::inlineRow(1, {u"скрыто"_s}) + "</sheetData>", u"hidden"_s});
    book.sheets.push_back({u"Сотрудники"_s, "<sheetData>" + test::inlineRow(1, {u"Иванов"_s}) + "</sheetData>"});
    book.sheets.push_back({u"2025"_s, "<sheetData>" + test::inlineRow(1, {u"Петров"_s}) + "</sheetData>"});
    const XlsxReader reader(book.bytes());
    ASSERT_EQ(reader.sheets().size(), 3u);
    EXPECT_TRUE(reader.sheets()[0].hidden);
    EXPECT_EQ(reader.defaultSheet(), 1);
    // Names are matched without regard to case or outer spaces.
    EXPECT_EQ(reader.findSheet(u" сотрудники "), 1);
    // A text that is no sheet's name is taken as a number counted from 1, so "1" is index 0. Asked
    // for this way, a hidden sheet is found too.
    EXPECT_EQ(reader.findSheet(u"1"), 0);
    EXPECT_EQ(reader.findSheet(u"2025"), 2); // a name that reads as a number is the name
    // The book has three sheets, so the number 4 finds none.
    EXPECT_EQ(reader.findSheet(u"4"), -1);
    EXPECT_EQ(joined(importRowsFromBytes(book.bytes())), u"Иванов"_s);
    EXPECT_EQ(joined(importRowsFromBytes(book.bytes(), u"1")), u"скрыто"_s);
    try {
        importRowsFromBytes(book.bytes(), u"Отдел кадров");
        FAIL() << "a missing sheet was read";
    } catch (const FormatError& e) {
        // The message lists every sheet, the hidden one included, since that one can be asked for
        // as well.
        EXPECT_EQ(e.message(), u"В книге нет листа «Отдел кадров». Листы: «Служебный», «Сотрудники», «2025»."_s);
    }
}

namespace {

// The message a workbook is refused with; empty when it was read.
QString refusal(const QByteArray& bytes) {
    // Only FormatError is caught, so any other exception fails the test: a bad file has to end in
    // a message meant for the user.
    try {
        importRowsFromBytes(bytes);
    } catch (const FormatError& e) {
        return e.message();
    }
    return QString();
}

// These are compared as whole messages, so a change of wording in the reader has to be made here
// too.
const QString kBroken = u"Файл повреждён или это не книга Excel (.xlsx)."_s;
const QString kOutside = u"Книга повреждена: в архиве есть путь за его пределы."_s;
const QString kHostile = u"В книге есть недопустимая разметка (DOCTYPE или сущности XML), она не будет прочитана."_s;

// The body is what stands inside the worksheet element, so a caller gives sheetData itself and may
// add mergeCells after it.
test::MiniBook oneSheet(const QByteArray& body) {
    test::MiniBook book;
    book.sheets.push_back({u"Лист1"_s, body});
    return book;
}

} // namespace

TEST(WorkbookRefused, BrokenAndHostileFilesGiveOneMessage) {
    const QByteArray good = fixture(u"openpyxl_dates.xlsx"_s);
    // The undamaged file must read, or the refusals of its damaged copies below would prove
    // nothing.
    ASSERT_TRUE(refusal(good).isEmpty());
    QByteArray flipped = good;
    // A byte inside the sheet's compressed data (past its local header): inflating fails, or the checksum does not
    // match what was packed.
    const qsizetype sheetHeader = good.indexOf("xl/worksheets/sheet1.xml");
    // The first place the name occurs is the sheet's local header; the archive's directory, which
    // names it again, stands at the end.
    ASSERT_GT(sheetHeader, 0);
    // The name is 24 bytes long, so this is 40 bytes past its end. XOR with a value other than
    // zero is certain to change the byte.
    flipped[sheetHeader + 24 + 40] = char(flipped[sheetHeader + 24 + 40] ^ 0x55);
    test::MiniBook outsideMember = oneSheet("<sheetData/>");
    outsideMember.extra.push_back({u"../../evil.xml"_s, "<x/>"});
    test::MiniBook outsideTarget = oneSheet("<sheetData/>");
    // An extra member under the name of a part MiniBook makes itself is how these cases put their
    // own content in that part's place.
    outsideTarget.extra.push_back(
        {u"xl/_rels/workbook.xml.rels"_s,
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"../../../etc/passwd\"/></Relationships>"});
    // The entity would expand to a mere twelve letters, so the refusal comes from the DOCTYPE and
    // not from any limit on size.
    test::MiniBook laughs = oneSheet("<sheetData>" + test::inlineRow(1, {u"&lol2;"_s}) + "</sheetData>");
    laughs.extra.push_back(
        {u"xl/worksheets/sheet1.xml"_s,
         "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row><c "
         "t=\"inlineStr\"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>"});
    test::MiniBook external = oneSheet("<sheetData>" + test::inlineRow(1, {u"x"_s}) + "</sheetData>");
    external.extra.push_back(
        {u"xl/worksheets/sheet1.xml"_s,
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row><c t=\"inlineStr\"><is><t>&ext;</t></is></c></row></sheetData></worksheet>"});
    // The cell asks for shared string 7 where the table holds only one, at index 0. The book is
    // refused; the cell is not read as empty.
    test::MiniBook badIndex = oneSheet("<sheetData><row><c t=\"s\"><v>7</v></c></row></sheetData>");
    badIndex.sharedStrings = "<si><t>один</t></si>";
    // The closing sheetData tag is left out, so the rows are well formed and the error comes only
    // after them.
    test::MiniBook unclosed = oneSheet("<sheetData><row><c t=\"inlineStr\"><is><t>x</t></is></c></row>");
    test::MiniBook noSheets;
    std::vector<test::ZipMember> members = oneSheet("<sheetData/>").members(); // less the sheet it names
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const test::ZipMember& m) { return m.name == u"xl/worksheets/sheet1.xml"; }),
                  members.end());

    test::MiniBook crowded = oneSheet("<sheetData/>");
    // The "<=" adds one part more than the limit, so the extra members exceed it by themselves,
    // whatever else the book holds.
    for (int n = 0; n <= kMaxWorkbookParts; ++n)
        crowded.extra.push_back({u"xl/media/image%1.png"_s.arg(n), "x"});
    // The first case has only the opening signature of an archive, and the halved file has lost
    // the directory at its end. The order of the cases matters only for the number that a failure
    // prints.
    const std::pair<QByteArray, QString> cases[] = {
        {"PK\x03\x04 not really an archive", kBroken},
        {good.left(good.size() / 2), kBroken},
        {flipped, kBroken},
        {QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'),
         u"Книга защищена паролем или сохранена в старом формате .xls: сохраните её в Excel как «Книга Excel "
         u"(.xlsx)» без пароля."_s},
        {test::zipArchive({{u"readme.txt"_s, "no workbook here"}}), kBroken},
        {outsideMember.bytes(), kOutside},
        {outsideTarget.bytes(), kOutside},
        {laughs.bytes(), kHostile},
        {external.bytes(), kBroken}, // an undeclared entity is not XML at all
        {badIndex.bytes(), kBroken},
        {unclosed.bytes(), kBroken},
        {noSheets.bytes(), u"В книге нет ни одного листа с ячейками."_s},
        {test::zipArchive(members), kBroken},
        {crowded.bytes(), u"Книга не прочитана: в ней больше 10000 частей (листов, картинок и других файлов "
                          u"архива)."_s},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(refusal(cases[i].first), cases[i].second) << "case " << i;
}

// Sizes no real list has: each is stopped while it is read, long before its whole size is in memory.
TEST(HostileImport, WorkbookBombAndEndlessSheetAreRefusedAndNothingChanges) {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    store.load();
    // One item is stored beforehand, so that "nothing changes" means kept as well as not added.
    importCsv(store, u"Иванов Иван;Слесарь;Медосмотр;01.02.2025;12");
    const auto before = store.items().size();

    // 300 MB of spaces inside one cell's text, deflated to some 300 KB.
    test::MiniBook bomb = oneSheet({});
    // The third value writes the part's content piece by piece, so the test need not build 300 MB
    // as one array.
    bomb.extra.push_back({u"xl/worksheets/sheet1.xml"_s, {}, [](const auto& write) {
                              write("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<sheetData><row><c t=\"inlineStr\"><is><t>");
                              const QByteArray spaces(1 << 20, ' ');
                              for (int i = 0; i < 300; ++i)
                                  write(spaces);
                              write("</t></is></c></row></sheetData></worksheet>");
                          }});
    // More rows than Excel has, of one short cell each.
    test::MiniBook endless = oneSheet({});
    // One row over the limit, the smallest sheet that must be refused. The rows carry no numbers,
    // so they are counted as they come.
    endless.extra.push_back({u"xl/worksheets/sheet1.xml"_s, {}, [](const auto& write) {
                                 write("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                       "<sheetData>");
                                 QByteArray chunk;
                                 for (int i = 1; i <= kMaxWorkbookRows + 1; ++i) {
                                     // Numbers that differ: the same row over and over would pack like a bomb.
                                     chunk += "<row><c><v>" + QByteArray::number(i) + "</v></c></row>";
                                     if (chunk.size() > (1 << 20)) {
                                         write(chunk);
                                         chunk.clear();
                                     }
                                 }
                                 write(chunk + "</sheetData></worksheet>");
                             }});
    // The bomb has to stay first, because cases[0] is used again below.
    const std::pair<QByteArray, QString> cases[] = {
        {bomb.bytes(), u"Книга не прочитана: часть «xl/worksheets/sheet1.xml» распаковывается больше чем в 200 раз "
                       u"— так сжимают только файлы, сделанные для атаки."_s},
        {endless.bytes(), u"В листе больше 1048576 строк — столько за один раз не импортировать."_s},
    };
    for (const auto& [bytes, message] : cases) {
        // Both files are under 4 MB as packed, so the file's own size gives no hint and the limits
        // must act during inflating.
        EXPECT_LT(bytes.size(), 4 << 20);
        EXPECT_EQ(refusal(bytes), message);
        EXPECT_EQ(store.items().size(), before);
    }
    // Read as the import goes, the bomb stops the import before anything is stored.
    QBuffer device;
    device.setData(cases[0].first);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    try {
        // Here rows reach the import while the sheet is still being read, so the store may be
        // changed only once reading has ended well.
        importRows(store, ImportFile(device));
        ADD_FAILURE() << "the bomb was read";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), cases[0].second);
    }
    EXPECT_EQ(store.items().size(), before);
    // The total is counted as the parts are inflated too: the same bomb stops at a smaller total when its ratio
    // is let through.
    try {
        // A ratio limit of 1 << 30 is out of reach for this file, which leaves the total of 8 <<
        // 20 bytes to stop it. The message shows that limit as 8 МБ.
        XlsxReader(bomb.bytes(), WorkbookLimits{.unpacked = 8 << 20, .ratio = 1 << 30}).rows(0);
        ADD_FAILURE() << "the total was not kept";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), u"Книга слишком велика: в распакованном виде больше 8 МБ."_s);
    }
}

// A sheet of a large organisation: more rows than the reader once took, read one at a time.
TEST(WorkbookStream, ALargeSheetIsReadRowByRow) {
    constexpr int kRows = 250000;
    test::MiniBook book;
    // Each row's second cell points at this one string, so shared strings are looked up 250,000
    // times.
    book.sharedStrings = "<si><t>Слесарь</t></si>";
    book.extra.push_back({u"xl/worksheets/sheet1.xml"_s, {}, [](const auto& write) {
                              write("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                    "<sheetData>");
                              QByteArray chunk;
                              for (int i = 1; i <= kRows; ++i) {
                                  // The number in the name makes each row differ, which keeps the
                                  // packing ratio down and lets the last row be told from the
                                  // others.
                                  chunk += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) +
                                           "\" t=\"inlineStr\"><is><t>Иванов " + QByteArray::number(i) +
                                           "</t></is></c><c r=\"B" + QByteArray::number(i) +
                                           "\" t=\"s\"><v>0</v></c></row>";
                                  if (chunk.size() > (1 << 20)) {
                                      write(chunk);
                                      chunk.clear();
                                  }
                              }
                              write(chunk + "</sheetData></worksheet>");
                          }});
    // This entry declares the sheet with an empty body; its rows come from the extra part of the
    // same name above.
    book.sheets.push_back({u"Лист1"_s, {}});
    const QByteArray bytes = book.bytes();
    EXPECT_LT(bytes.size(), 4 << 20);
    int rows = 0, restarts = 0;
    QStringList last;
    // The first callback gets each row in turn, the second is told when the rows begin again from
    // the start.
    XlsxReader(bytes).readRows(
        0,
        [&](QStringList& cells) {
            // Only the first and last rows are compared in full, and the count vouches for those
            // between.
            if (++rows == 1)
                EXPECT_EQ(cells, QStringList({u"Иванов 1"_s, u"Слесарь"_s}));
            last = cells;
        },
        [&] { ++restarts; });
    EXPECT_EQ(rows, kRows);
    // The rows are in order, begin at column A and have no merges, so nothing learned at the end
    // can undo what was handed out.
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(last, QStringList({u"Иванов 250000"_s, u"Слесарь"_s}));
}

// Row by row gives what rows() gives; a sheet whose layout only its end tells is read again from its start.
TEST(WorkbookStream, LayoutKnownAtTheEndRestartsTheRows) {
    // Merges are written after the rows they change, and only the last row settles whether the
    // leading columns are empty throughout. Rows out of order show themselves when row 1 follows
    // row 2. In each of these cases one restart is enough, and the plain sheet needs none.
    const struct {
        const char* name;
        QByteArray body;
        int restarts;
    } cases[] = {
        {"plain",
         "<sheetData>" + test::inlineRow(1, {u"ФИО"_s, u"Дата"_s}) + test::inlineRow(2, {u"Иванов"_s}) + "</sheetData>",
         0},
        {"merged",
         "<sheetData>" + test::inlineRow(1, {u"ФИО"_s, u"Дата"_s}) + test::inlineRow(2, {u"Иванов"_s}) +
             test::inlineRow(3, {QString(), u"1"_s}) +
             "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:A3\"/></mergeCells>",
         1},
        {"from column C",
         "<sheetData><row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>Иванов</t></is></c></row>"
         "<row r=\"2\"><c r=\"D2\" t=\"inlineStr\"><is><t>1</t></is></c></row></sheetData>",
         1},
        {"out of order",
         "<sheetData>" + test::inlineRow(2, {u"Петров"_s}) + test::inlineRow(1, {u"Иванов"_s}) +
             test::inlineRow(3, {u"Сидоров"_s}) + "</sheetData>",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = oneSheet(c.body).bytes();
        std::vector<QStringList> streamed;
        int restarts = 0;
        XlsxReader(bytes).readRows(
            0, [&](QStringList& cells) { streamed.push_back(cells); },
            [&] {
                // A restart makes the rows received so far void. Without the clear the list would
                // hold them a second time, in their first, wrong layout.
                ++restarts;
                streamed.clear();
            });
        EXPECT_EQ(restarts, c.restarts);
        // After any restart the rows must equal those of rows(), which has the layout worked out
        // before it returns.
        EXPECT_EQ(joined(streamed), joined(rowsOf(bytes)));
    }
}

// Inflated a few bytes at a time, the parts read the same: tags, entities and UTF-8 letters cut between chunks.
TEST(WorkbookStream, AwkwardChunksReadTheSame) {
    // The book gathers what is awkward to cut: a named entity, text in two runs, references in
    // decimal and hex (1057 is "С", 43E is "о", together beginning "Сотрудник"), and letters of
    // two, three and four bytes in UTF-8.
    test::MiniBook made;
    made.sharedStrings = "<si><t>Пётр &amp; Ко</t></si><si><r><t>Иль</t></r><r><t>ич</t></r></si>";
    made.sheets.push_back({u"Лист"_s,
                           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                           "<c r=\"C1\" t=\"inlineStr\"><is><t>&#1057;&#x43E;трудник «№ 1»</t></is></c></row>"
                           "<row r=\"2\"><c r=\"A2\"><v>45974</v></c><c r=\"B2\" t=\"str\"><v>漢字 😀</v></c></row>"
                           "</sheetData>"});
    std::vector<QByteArray> books{made.bytes()};
    for (const QString& name : {u"openpyxl_dates.xlsx"_s, u"libreoffice.xlsx"_s, u"libreoffice_layout.xlsx"_s})
        books.push_back(fixture(name));
    for (const QByteArray& bytes : books) {
        // The reading with the default chunk size is the measure for the small ones.
        const QString whole = joined(XlsxReader(bytes).rows(XlsxReader(bytes).defaultSheet()));
        // An empty text would equal another empty text, so the reference has to hold something.
        ASSERT_FALSE(whole.isEmpty());
        // Chunks of 1 part every pair of neighbouring bytes; 2, 3 and 7 move the cuts to other
        // places within tags and letters, and 100 lets short tags through whole.
        for (const int chunk : {1, 2, 3, 7, 100}) {
            const XlsxReader reader(bytes, WorkbookLimits{.chunk = chunk});
            EXPECT_EQ(joined(reader.rows(reader.defaultSheet())), whole) << "chunks of " << chunk;
        }
    }
}
