#include "domain/errors.h"
#include "formats/importer.h"
#include "store/store.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

struct ImportFixture : ::testing::Test {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return DateTime{2025, 3, 15, 10, 0}; }};
    void SetUp() override { store.load(); }

    EmployeePtr add(const QString& name, const QString& position = {}) {
        return test::addPerson(store, name, position);
    }
    std::vector<ItemPtr> itemsOf(const EmployeePtr& e) const {
        std::vector<ItemPtr> out;
        for (const ItemPtr& i : store.items())
            if (i->employeeId == e->id)
                out.push_back(i);
        return out;
    }
};

QString dateText(const std::optional<DateTime>& d) {
    return d ? formatDate(*d) : u"-"_s;
}

} // namespace

TEST(ImportParsing, Dates) {
    const std::pair<QString, QString> cases[] = {
        {u"13.11.2025"_s, u"13.11.2025"_s},
        {u"13/11/2025"_s, u"13.11.2025"_s},
        {u"13-11-25"_s, u"13.11.2025"_s},
        {u"2025-11-13"_s, u"13.11.2025"_s},
        {u" 1.2.2024 "_s, u"01.02.2024"_s},
        {u"13.11/2025"_s, u"13.11.2025"_s},
        {u"29.02.2024"_s, u"29.02.2024"_s},
        {u"01.01.099"_s, u"01.01.2099"_s},
        {u"01.01.1999"_s, u"01.01.1999"_s},
        {u"01.01.150"_s, u"01.01.0150"_s},
        {u"2025-1-5"_s, u"05.01.2025"_s},
        // Refused: wrong order, trailing text, impossible days, too many or too few digits, non-ASCII digits.
        {u"2025/11/13"_s, u"-"_s},
        {u"13.11.2025 г."_s, u"-"_s},
        {u"31.11.2025"_s, u"-"_s},
        {u"13.13.2025"_s, u"-"_s},
        {u"29.02.2025"_s, u"-"_s},
        {u"31.04.2025"_s, u"-"_s},
        {u"00.01.2025"_s, u"-"_s},
        {u"13.11.5"_s, u"-"_s},
        {u"13.11.20255"_s, u"-"_s},
        {u"113.11.2025"_s, u"-"_s},
        {u"١٣.11.2025"_s, u"-"_s},
        {u""_s, u"-"_s},
        {u"   "_s, u"-"_s},
        {u"вчера"_s, u"-"_s},
        {u"2025-11-13T10:00"_s, u"-"_s},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(dateText(parseDate(text)), expected) << text.toStdString();

    const auto d = parseDate(u"13.11.2025");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, DateTime::localDate(2025, 11, 13)); // local midnight
}

// A refused date says whether it was written as a date of a day that does not exist, or not written as a date.
TEST(ImportParsing, RefusedDatesSayWhy) {
    const std::pair<QString, DateFault> cases[] = {
        {u"31.02.1985"_s, DateFault::noSuchDay}, {u"29.02.2025"_s, DateFault::noSuchDay},
        {u"13.13.2025"_s, DateFault::noSuchDay}, {u"00.01.2025"_s, DateFault::noSuchDay},
        {u"2025-02-30"_s, DateFault::noSuchDay}, {u"31-04-25"_s, DateFault::noSuchDay},
        {u"13.11"_s, DateFault::shape},          {u"13.11.2025 г."_s, DateFault::shape},
        {u"вчера"_s, DateFault::shape},          {u"2025/11/13"_s, DateFault::shape},
        {u"13.11.20255"_s, DateFault::shape},    {u""_s, DateFault::shape},
    };
    for (const auto& [text, expected] : cases) {
        DateFault fault = expected == DateFault::shape ? DateFault::noSuchDay : DateFault::shape;
        EXPECT_FALSE(parseDate(text, fault)) << text.toStdString();
        EXPECT_EQ(fault, expected) << text.toStdString();
        fault = expected == DateFault::shape ? DateFault::noSuchDay : DateFault::shape;
        EXPECT_FALSE(parseTypedDate(text, fault)) << text.toStdString();
        EXPECT_EQ(fault, expected) << text.toStdString();
    }
    // The digits alone, as typed by hand, are a date's shape too.
    DateFault fault = DateFault::shape;
    EXPECT_FALSE(parseTypedDate(u"31021985", fault));
    EXPECT_EQ(fault, DateFault::noSuchDay);
    fault = DateFault::shape;
    EXPECT_FALSE(parseTypedDate(u"310285", fault));
    EXPECT_EQ(fault, DateFault::noSuchDay);
    fault = DateFault::noSuchDay;
    EXPECT_FALSE(parseTypedDate(u"3102198", fault));
    EXPECT_EQ(fault, DateFault::shape);
    EXPECT_EQ(parseTypedDate(u"14031985", fault), DateTime::localDate(1985, 3, 14));
}

TEST(ImportParsing, Periods) {
    const std::pair<QString, int> cases[] = {
        {u""_s, 12},
        {u"12"_s, 12},
        {u"6 мес"_s, 6},
        {u"3 года"_s, 36},
        {u"5 лет"_s, 60},
        {u"1,5 года"_s, 12},
        {u"ежегодно"_s, 12},
        {u"Бессрочно"_s, 0},
        {u"0"_s, 0},
        {u" 0 "_s, 0},
        {u"00"_s, 0},
        {u"раз в 2 ГОДА"_s, 24},
        {u"-6"_s, 6},
        {u"бессрочный"_s, 0},
        // A run of digits no integer holds is capped, never negative, never an error.
        {u"99999999999999999999999"_s, kMaxPeriodMonths},
        {u"99999999999999999999999 лет"_s, kMaxPeriodMonths},
        {u"20000 лет"_s, kMaxPeriodMonths},
    };
    for (const auto& [text, months] : cases)
        EXPECT_EQ(parsePeriod(text), months) << text.toStdString();
}

TEST(ImportParsing, KindByTitle) {
    const std::pair<QString, QString> cases[] = {
        {u"Периодический медосмотр"_s, u"medosmotr"_s},
        {u"  выдача   сиз "_s, u"siz"_s}, // a catalogue title, spelled loosely
        {u"Психиатрическое освидетельствование"_s, u"psycho"_s},
        {u"Инструктаж по пожарной безопасности"_s, u"ot_instr_workplace"_s},
        {u"Оказание первой помощи"_s, u"first_aid"_s},
        {u"Первичный осмотр"_s, u"custom"_s}, // "перв" without "помощ"
        {u"ПТМ (пожарный минимум)"_s, u"fire_minimum"_s},
        {u"Обучение охране труда по применению СИЗ"_s, u"siz"_s},
        {u"Средства защиты рук"_s, u"siz"_s},
        {u"Охрана труда для руководителей"_s, u"ot_training"_s},
        {u"Охрана объекта"_s, u"custom"_s},
        {u"Своё требование"_s, u"custom"_s},
        {u"Медосмотр водителей"_s, u"medosmotr"_s},
    };
    for (const auto& [title, kind] : cases)
        EXPECT_EQ(_kindByTitle(title), kind) << title.toStdString();
}

TEST(ImportParsing, DelimitersAndCells) {
    struct Case {
        QString line;
        QChar delimiter;
        QStringList cells;
    } cases[] = {
        {u"a\tb, c\td"_s, u'\t', {u"a"_s, u"b, c"_s, u"d"_s}}, // tabs win over commas
        {u"a\tb,c,d"_s, u',', {u"a\tb"_s, u"c"_s, u"d"_s}},    // ...until commas outnumber them
        {u"a;b,c"_s, u';', {u"a"_s, u"b,c"_s}},                // a tie goes to the semicolon
        {u"a,b"_s, u',', {u"a"_s, u"b"_s}},
        {u"Иванов Иван"_s, u',', {u"Иванов Иван"_s}}, // no delimiter: one cell
        {u"\"Иванов; Иван\"; Слесарь"_s, u';', {u"Иванов; Иван"_s, u"Слесарь"_s}},
        {u"\"Пишет \"\"Ромашка\"\"\";x"_s, u';', {u"Пишет \"Ромашка\""_s, u"x"_s}},
        {u"ab\"c;d\"e;f"_s, u';', {u"ab\"c"_s, u"d\"e"_s, u"f"_s}}, // a quote inside a cell is a character
        {u"a; \"b;c\" ;d"_s, u';', {u"a"_s, u"b;c"_s, u"d"_s}},     // blanks before the opening quote
        {u"\"ab\"c\"d;e"_s, u';', {u"abc\"d"_s, u"e"_s}},           // ...and so is one after the closing quote
        {u"\"unclosed;a;b"_s, u';', {u"unclosed;a;b"_s}},           // an open quote runs to the end
        {u"\"  padded  \" ; ;"_s, u';', {u"padded"_s, u""_s, u""_s}},
        {u";;;"_s, u';', {u""_s, u""_s, u""_s, u""_s}},
        // The apostrophe a list puts in front of a text that starts like a formula is not part of the text.
        {u"'+SUM(1+1) Пётр Петрович;'=A1; '-5 ;'@x;'abc;''+x;';'"_s,
         u';',
         {u"+SUM(1+1) Пётр Петрович"_s, u"=A1"_s, u"-5"_s, u"@x"_s, u"'abc"_s, u"''+x"_s, u"'"_s, u"'"_s}},
        {u"\"'=A1;B1\";x"_s, u';', {u"=A1;B1"_s, u"x"_s}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_detectDelimiter(c.line), c.delimiter) << c.line.toStdString();
        EXPECT_EQ(_splitRow(c.line), c.cells) << c.line.toStdString();
    }
}

// The rows of a text as the import reads them: cells joined by "|", rows by " / ".
QString rowsOf(QStringView text) {
    QStringList rows;
    for (const QStringList& row : splitImportRows(text))
        rows << row.join(u'|');
    return rows.join(u" / "_s);
}

TEST(ImportParsing, QuotedCellsGoOnOverLinesAndAHeaderFixesTheDelimiter) {
    const std::pair<QString, QString> cases[] = {
        // A cell typed with Alt+Enter: the line break, however it is written, stays in the cell.
        {u"Иванов;\"Мастер\nучастка\";Медосмотр;01.02.2025;12\nПетров;Токарь"_s,
         u"Иванов|Мастер\nучастка|Медосмотр|01.02.2025|12 / Петров|Токарь"_s},
        {u"a;\"b\r\nc\rd\n\n\re\";f\r\ng"_s, u"a|b\nc\nd\n\n\ne|f / g"_s},
        // Rows pasted from a spreadsheet: tabs, the same quoting.
        {u"Иванов\t\"Мастер\r\nучастка\"\tМедосмотр\r\nПетров\tТокарь"_s,
         u"Иванов|Мастер\nучастка|Медосмотр / Петров|Токарь"_s},
        {u"a; \"Пишет \"\"Ромашка\"\";\nдалее\" ;b"_s, u"a|Пишет \"Ромашка\";\nдалее|b"_s},
        // A quote inside a cell opens nothing, however many lines follow.
        {u"ООО \"Ромашка;x\nООО \"Ромашка\";y"_s, u"ООО \"Ромашка|x / ООО \"Ромашка\"|y"_s},
        // A quote never closed runs to the end of its own line, and the next lines are rows of their own.
        {u"a;\"b;c\"\"d\ne;f\ng"_s, u"a|b;c\"d / e|f / g"_s},
        // A row over two lines is split at the delimiter of its first line.
        {u"a;\"b\nc,d,e\";f"_s, u"a|b\nc,d,e|f"_s},
        // Below a header its delimiter holds, however many commas a row has...
        {u"ФИО;Должность;Требование;Дата;Периодичность;Вредные факторы\n"
         u"Иванов;Сварщик;Медосмотр;01.02.2025;12;4.2.5, 11.1, 4.1, 5.2, 6.1, 18.1, 1.2"_s,
         u"ФИО|Должность|Требование|Дата|Периодичность|Вредные факторы / "
         u"Иванов|Сварщик|Медосмотр|01.02.2025|12|4.2.5, 11.1, 4.1, 5.2, 6.1, 18.1, 1.2"_s},
        {u"Работник,Пост,Курс,Когда\nИванов,Слесарь; сварщик; резчик; стропальщик,Медосмотр,01.02.2025"_s,
         u"Работник|Пост|Курс|Когда / Иванов|Слесарь; сварщик; резчик; стропальщик|Медосмотр|01.02.2025"_s},
        // ...and without one every row keeps its own.
        {u"Иванов;Сварщик;1, 2, 3, 4\nПетров,Токарь"_s, u"Иванов;Сварщик;1|2|3|4 / Петров|Токарь"_s},
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(rowsOf(text), rows) << text.toStdString();
}

TEST(ImportParsing, SummaryParts) {
    EXPECT_EQ(ImportResult{}.summary(), u"строк с данными не найдено"_s);
    EXPECT_EQ((ImportResult{3, 0, 5, {}}.summary()), u"новых сотрудников: 3, требований: 5"_s);
    EXPECT_EQ((ImportResult{1, 2, 0, {}}.summary()), u"новых сотрудников: 1, найдено в списке: 2"_s);
    EXPECT_EQ((ImportResult{0, 12, 0, {}}.summary()), u"найдено в списке: 12"_s);
    // What was there already comes last, after the dates in the future.
    EXPECT_EQ((ImportResult{0, 2, 3, {}, 1, 3}.summary()),
              u"найдено в списке: 2, требований: 3, дат в будущем: 1, уже были: 3"_s);
}

TEST_F(ImportFixture, RowsAreNumberedAfterBlankLinesAndTheHeader) {
    const QString text = u"ФИО;Должность;Требование;Дата;Периодичность\r\n"
                         u"\r\n"
                         u"Иванов Иван;Слесарь;Периодический медосмотр;13.11.2025;12\r"
                         u";Бухгалтер\n"
                         u"   \n"
                         u";;;\n"
                         u"Петров Пётр;;Обучение первой помощи;;3 года\n"
                         u"Сидоров;Водитель;Выдача СИЗ;31.11.2025\n"
                         u"Орлова Ольга;Менеджер\n"_s;
    const ImportResult r = importCsv(store, text);
    EXPECT_EQ(r.problems, (QStringList{u"Строка 2: не указано ФИО."_s, u"Строка 3: не понятна дата «»."_s,
                                       u"Строка 4: не понятна дата «31.11.2025»."_s}));
    EXPECT_EQ(r.newEmployees, 4);
    EXPECT_EQ(r.foundEmployees, 0);
    EXPECT_EQ(r.newItems, 1);
    EXPECT_EQ(r.summary(), u"новых сотрудников: 4, требований: 1, дат в будущем: 1"_s);

    ASSERT_EQ(store.items().size(), 1u);
    const ControlItem& item = *store.items()[0];
    EXPECT_EQ(item.kind, u"medosmotr"_s);
    EXPECT_EQ(item.title, u"Периодический медосмотр"_s);
    EXPECT_EQ(item.passedAt, DateTime::localDate(2025, 11, 13));
    EXPECT_EQ(item.periodMonths, 12);
    EXPECT_EQ(item.employeeId, store.employees()[0]->id);
    EXPECT_EQ(store.employees()[3]->name, u"Орлова Ольга"_s);
    EXPECT_EQ(store.employees()[3]->position, u"Менеджер"_s);
    EXPECT_EQ(store.employees()[1]->position, QString()); // Петров Пётр: empty position cell

    // Saved: a fresh store on the same folder reads the same lists.
    AppStore again(dir.path());
    again.load();
    EXPECT_EQ(again.employees().size(), 4u);
    EXPECT_EQ(again.items().size(), 1u);
}

TEST_F(ImportFixture, NamesMatchIgnoringCaseAndSpacingButNotYo) {
    const auto ivanov = add(u"Иванов Иван"_s, u"Слесарь"_s);
    const auto fedorov = add(u"Фёдоров Фёдор"_s);
    const ImportResult r = importCsv(store, u"  иванов \u00A0  ИВАН ;Токарь;Медосмотр;01.02.2025\n"
                                            u"Федоров Федор;Водитель\n"
                                            u"Фёдоров   фёдор;Грузчик\n"
                                            u"Иван Иванов\n"_s);
    EXPECT_EQ(r.foundEmployees, 2);
    EXPECT_EQ(r.newEmployees, 2); // "Федоров Федор" and "Иван Иванов" are other people
    EXPECT_EQ(store.employee(ivanov->id), ivanov); // the stored spelling and a known position stay untouched
    EXPECT_EQ(store.employee(fedorov->id)->position, u"Грузчик"_s); // an empty one is filled
    ASSERT_EQ(itemsOf(ivanov).size(), 1u);
    EXPECT_EQ(store.employees().size(), 4u);
}

TEST_F(ImportFixture, ANewPersonOnTwoRowsIsCreatedOnce) {
    const QString text = u"Смирнова Анна\tКассир\tИнструктаж на рабочем месте\t10.01.2025\t6 мес\n"
                         u"смирнова анна\t\tВыдача СИЗ\t2025-01-10\t1 год\n"_s;
    ImportResult r = importCsv(store, text);
    EXPECT_EQ(r.summary(), u"новых сотрудников: 1, найдено в списке: 1, требований: 2"_s);
    ASSERT_EQ(store.employees().size(), 1u);
    const auto items = itemsOf(store.employees()[0]);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->periodMonths, 6);
    EXPECT_EQ(items[1]->kind, u"siz"_s);
    EXPECT_EQ(items[1]->periodMonths, 12);

    // The same text again: nobody new, every requirement again, and said to be there already.
    r = importCsv(store, text);
    EXPECT_EQ(r.summary(), u"найдено в списке: 2, требований: 2, уже были: 2"_s);
    EXPECT_EQ(store.items().size(), 4u);
}

// A requirement counts as one the person had when kind, title (spelt with any case and spacing) and the day passed
// are the same, whether it was there before the import or came earlier in the same one; it is added all the same.
TEST_F(ImportFixture, RequirementsThePersonAlreadyHadAreAddedAndCounted) {
    const auto ivanov = add(u"Иванов Иван"_s, u"Слесарь"_s);
    ASSERT_EQ(importCsv(store, u"Иванов Иван;Слесарь;Периодический медосмотр;01.02.2025;12\n"
                               u"Иванов Иван;Слесарь;Обучение по охране труда;01.02.2025;36\n"_s)
                  .summary(),
              u"найдено в списке: 2, требований: 2"_s);

    const ImportResult r = importCsv(
        store, u"ФИО;Должность;Требование;Дата прохождения;Периодичность\n"
               u"иванов  иван;;ПЕРИОДИЧЕСКИЙ  медосмотр;2025-02-01;24\n"    // the same: another period does not matter
               u"Иванов Иван;;Периодический медосмотр;02.02.2025;12\n"      // another day
               u"Иванов Иван;;Медосмотр у терапевта;01.02.2025;12\n"        // another title, the same kind
               u"Петров Пётр;;Периодический медосмотр;01.02.2025;12\n"      // someone else
               u"Петров Пётр;;Периодический медосмотр;01.02.2025;12\n"      // ...twice in one file
               u"Иванов Иван;;Обучение по охране труда;31.11.2025;36\n"_s); // a problem row is not added
    EXPECT_EQ(r.newItems, 5);
    EXPECT_EQ(r.repeatedItems, 2);
    EXPECT_EQ(r.summary(), u"новых сотрудников: 1, найдено в списке: 5, требований: 5, уже были: 2"_s);
    EXPECT_EQ(itemsOf(ivanov).size(), 5u);
    EXPECT_EQ(store.items().size(), 7u);
}

TEST_F(ImportFixture, HeadersAndEmptyTexts) {
    ImportResult r = importCsv(store, u"ФИО;Должность;Требование;Дата;Периодичность\n"_s);
    EXPECT_TRUE(r.problems.isEmpty());
    EXPECT_EQ(r.summary(), u"строк с данными не найдено"_s);

    r = importCsv(store, u";;;\r\n\r\n  \t \n"_s);
    EXPECT_EQ(r.problems, QStringList{u"Файл пустой."_s});

    // On the second row the header words are an ordinary person.
    r = importCsv(store, u"Фиолетова Анна;Кассир\n"
                         u"ФИО;Должность;Требование;Дата;Периодичность\n"_s);
    EXPECT_EQ(r.newEmployees, 2);
    EXPECT_EQ(store.employees().back()->name, u"ФИО"_s);
    EXPECT_EQ(store.employees().back()->position, u"Должность"_s);
    EXPECT_EQ(r.problems, QStringList{u"Строка 2: не понятна дата «Дата»."_s});
    EXPECT_TRUE(store.items().empty());
}

// A NUL or an escape sequence in a pasted name would be kept and printed raw in every list and report.
TEST_F(ImportFixture, ControlCharactersAreTakenOutOfTheTexts) {
    const ImportResult r = importCsv(store, u"Ива\0нов Иван;\x1b[31mСлесарь;Медосмотр\x7f;01.02.2025\n"
                                            u"Петров\vПётр;Кассир\x85\n"
                                            u"\x01\x02;Кассир\n"_s);
    EXPECT_EQ(r.problems, QStringList{u"Строка 3: не указано ФИО."_s});
    ASSERT_EQ(store.employees().size(), 2u);
    EXPECT_EQ(store.employees()[0]->name, u"Иванов Иван"_s);
    EXPECT_EQ(store.employees()[0]->position, u"[31mСлесарь"_s);
    EXPECT_EQ(store.employees()[1]->name, u"Петров Пётр"_s);
    EXPECT_EQ(store.employees()[1]->position, u"Кассир"_s);
    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0]->title, u"Медосмотр"_s);
    EXPECT_EQ(store.items()[0]->kind, u"medosmotr"_s);
}

TEST_F(ImportFixture, FirstRowIsAHeaderOnlyWhenItNamesColumns) {
    const std::pair<QString, bool> table[] = {
        {u"ФИО;Должность;Требование;Дата;Периодичность"_s, true},
        {u"фио:;Должность"_s, true},
        {u"ФИО сотрудника;Должность"_s, true},
        {u"Ф.И.О.;Должность"_s, true},
        {u"Фамилия Имя Отчество,Должность,Требование,Дата прохождения,Периодичность (мес.)"_s, true},
        {u"Сотрудник;Должность;Требование;Прошёл;Периодичность;Следующий срок;Статус;Заметка"_s, true},
        {u"РАБОТНИК;ДОЛЖНОСТЬ"_s, true},
        {u"Фиолетова Анна Сергеевна;Кассир;Медосмотр;01.02.2025;12"_s, false},
        {u"ФИОЛЕТОВ ПЁТР;Слесарь"_s, false},
        {u"Фиона Иванова;Бухгалтер"_s, false},
        {u"Иванов Иван;Должность"_s, false},
    };
    for (const auto& [first, header] : table) {
        test::TempDir folder;
        AppStore fresh{folder.path(), [] { return DateTime{2025, 3, 15, 10, 0}; }};
        fresh.load();
        // The row below in the first one's delimiter: a header's holds for the whole text.
        const QChar delimiter = first.contains(u';') ? u';' : u',';
        const ImportResult r = importCsv(fresh, first + u"\nСидоров Сидор"_s + delimiter + u"Водитель\n"_s);
        EXPECT_EQ(r.newEmployees, header ? 1 : 2) << first.toStdString();
        EXPECT_EQ(previewImport(first + u"\nСидоров Сидор"_s + delimiter + u"Водитель\n"_s).header, header)
            << first.toStdString();
        EXPECT_EQ(fresh.employees().back()->name, u"Сидоров Сидор"_s) << first.toStdString();
        if (!header) {
            EXPECT_EQ(fresh.employees().front()->name, first.split(QRegularExpression(u"[;,]"_s)).front())
                << first.toStdString();
        }
    }
}

// A cell of two lines and a list of factors with commas in a semicolon file: one person per row, each in its
// columns, and the rows counted as rows, not lines.
TEST_F(ImportFixture, ARowOverTwoLinesIsOnePersonInTheirColumns) {
    const ImportResult r =
        importCsv(store, u"ФИО;Должность;Требование;Дата;Периодичность;Вредные факторы\r\n"
                         u"Иванов Иван Иванович;\"Мастер\r\nучастка\";Медосмотр;01.02.2025;12\r\n"
                         u"Петров Пётр;Сварщик;Медосмотр;01.02.2025;12;4.2.5, 11.1, 4.1, 5.2, 6.1, 18.1, 1.2\r\n"
                         u"Сидоров Сидор;\"Слесарь\nремонтник\";Медосмотр;31.11.2025\r\n"_s);
    EXPECT_EQ(r.problems, QStringList{u"Строка 3: не понятна дата «31.11.2025»."_s});
    EXPECT_EQ(r.summary(), u"новых сотрудников: 3, требований: 2"_s);
    ASSERT_EQ(store.employees().size(), 3u);
    EXPECT_EQ(store.employees()[0]->name, u"Иванов Иван Иванович"_s);
    EXPECT_EQ(store.employees()[0]->position, u"Мастер участка"_s);
    EXPECT_EQ(store.employees()[1]->name, u"Петров Пётр"_s);
    EXPECT_EQ(store.employees()[1]->harmfulFactors, u"4.2.5, 11.1, 4.1, 5.2, 6.1, 18.1, 1.2"_s);
    EXPECT_EQ(itemsOf(store.employees()[0]).size(), 1u);
    EXPECT_EQ(itemsOf(store.employees()[1]).size(), 1u);
}

// Columns named in words the list does not know are still a header when the rows below have a date where the
// first row has a word; a first row with a date, or with none where the others have one, is a person.
TEST_F(ImportFixture, AFirstRowWithAWordWhereTheRowsHaveADateIsTheHeader) {
    const QString numbered = u"Иванов Иван Иванович;0042;Слесарь;Медосмотр;01.02.2025;12"_s;
    const QString plain = u"Иванов Иван Иванович;Слесарь;Медосмотр;01.02.2025;12"_s;
    struct Case {
        QString first, next;
        bool header;
    } table[] = {
        {u"Фамилия Имя Отчество,Должность,Вид обучения,Дата,Период"_s,
         u"Иванов Иван Иванович,Слесарь,Медосмотр,01.02.2025,12"_s, true},
        {u"Работник;Пост;Курс;Когда;Как часто"_s, plain, true},
        {u"Фамилия Имя Отчество;Табельный номер;Пост;Вид обучения;Дата;Период"_s, numbered, true},
        {u"Сотрудник;Табельный номер;Должность;Требование;Прошёл;Период"_s, numbered, true}, // by its words
        // The date column is where the header's words put it: here the fifth, whose cell below is no date.
        {u"Работник;Табельный номер;Пост;Курс;Когда"_s, plain, false},
        {u"Фиолетова Анна Сергеевна;Кассир;Медосмотр;01.02.2025;12"_s, plain, false},
        {u"Фиолетова Анна Сергеевна;Кассир;Медосмотр;31.11.2025;12"_s, plain, false}, // a mistyped date
        {u"Фиолетова Анна Сергеевна;Кассир;Медосмотр;;12"_s, plain, false},
        {u"Фиолетова Анна Сергеевна;Кассир"_s, plain, false}, // two columns: the words alone decide
        {u"Работник;Пост;Курс;Когда"_s, u"Иванов Иван Иванович;Слесарь;Медосмотр;вчера"_s, false},
    };
    for (const Case& c : table) {
        for (const bool asText : {true, false}) {
            test::TempDir folder;
            AppStore fresh{folder.path(), [] { return DateTime{2025, 3, 15, 10, 0}; }};
            fresh.load();
            const QString text = c.first + u"\n\n"_s + c.next + u"\n"_s;
            const ImportResult r = asText ? importCsv(fresh, text) : importRows(fresh, splitImportRows(text));
            const std::string what = c.first.toStdString() + (asText ? " (text)" : " (rows)");
            EXPECT_EQ(r.newEmployees, c.header ? 1 : 2) << what;
            const ImportPreview preview = asText ? previewImport(text) : previewImport(splitImportRows(text));
            EXPECT_EQ(preview.header, c.header) << what;
            EXPECT_EQ(preview.dataRows(), c.header ? 1 : 2) << what;
            EXPECT_EQ(fresh.employees().back()->name, u"Иванов Иван Иванович"_s) << what;
        }
    }
}

// The preview names for each column the field the import fills from it: a person's details by their header
// wherever they are, the five columns of the original layout in order in the columns left, nothing for the rest.
TEST_F(ImportFixture, ThePreviewPlacesTheColumnsAsTheImportDoes) {
    using F = ImportField;
    const F none = F::none;
    struct Case {
        QString text;
        std::vector<ImportField> columns;
        qsizetype dataRows;
    } table[] = {
        {u"ФИО;Должность;Требование;Дата прохождения;Периодичность;Примечание\n"
         u"Иванов Иван;Слесарь;Медосмотр;01.02.2025;12;в отпуске\n"
         u"Петров Пётр;Токарь\n"_s,
         {F::name, F::position, F::title, F::date, F::period, none},
         2},
        {u"Табельный номер\tСотрудник\tСНИЛС\tДолжность\tДата рождения\tПодразделение\n"
         u"0042\tИванов Иван\t112-233-445 95\tСлесарь\t01.02.1980\tЦех 1\n"_s,
         {F::personnelNumber, F::name, F::snils, F::position, F::birthDate, F::department},
         1},
        // The sizes for protective equipment by their headers, in the words lists use for them.
        {u"ФИО;Рост;Размер одежды;Размер обуви;Размер головного убора;Размер СИЗОД;Размер перчаток;Должность\n"
         u"Иванов Иван;182;52-54;42;57;2;9;Слесарь\n"_s,
         {F::name, F::height, F::clothingSize, F::shoeSize, F::headSize, F::respiratorSize, F::gloveSize, F::position},
         1},
        {u"Сотрудник\tРост, см\tРазмер респиратора\tРазмер СИЗ рук\tРазмер одежды\n"
         u"Иванов Иван\t182\t2\t9\t52-54\n"_s,
         {F::name, F::height, F::respiratorSize, F::gloveSize, F::clothingSize},
         1},
        // Without a header the five columns are taken in order; a row longer than that has columns left out.
        {u"Иванов Иван;Слесарь\nПетров Пётр;Токарь;Медосмотр;01.02.2025;12;в отпуске;цех 2\n"_s,
         {F::name, F::position, F::title, F::date, F::period, none, none},
         2},
        {u"Иванов Иван;Слесарь\n"_s, {F::name, F::position}, 1},
        {u"Иванов Иван;Слесарь;;;\nПетров Пётр;;;\n"_s, {F::name, F::position}, 2}, // empty cells at the ends
        {u"ФИО;Должность\n"_s, {F::name, F::position}, 0},
        {u" \n\n"_s, {}, 0},
    };
    for (const Case& c : table) {
        const ImportPreview preview = previewImport(c.text);
        EXPECT_EQ(preview.columns, c.columns) << c.text.toStdString();
        EXPECT_EQ(preview.dataRows(), c.dataRows) << c.text.toStdString();
    }

    // The СНИЛС column the preview names is the one the import reads the number from.
    const QString text = u"Табельный номер;ФИО;СНИЛС;Должность\n0042;Иванов Иван;112-233-445 95;Слесарь\n"_s;
    ASSERT_EQ(previewImport(text).columns[2], F::snils);
    importCsv(store, text);
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(store.employees()[0]->snils, u"11223344595"_s);
    EXPECT_EQ(store.employees()[0]->position, u"Слесарь"_s);
    EXPECT_EQ(store.employees()[0]->personnelNumber, u"0042"_s);
}

// Sizes are a person's details like the others: a new person takes them all, a known one only those still empty,
// and they are written with the import.
TEST_F(ImportFixture, SizesFillOnlyWhatIsEmpty) {
    Employee known = *add(u"Иванов Иван"_s, u"Слесарь"_s);
    known.shoeSize = u"43"_s;
    store.updateEmployee(known);
    const ImportResult r = importCsv(
        store, u"ФИО;Рост;Размер одежды;Размер обуви;Размер головного убора;Размер респиратора;Размер СИЗ рук\n"
               u"Иванов Иван;182;52-54;42;57;2;9\n"
               u"Петров Пётр; 170 ;48;40;;;\n"_s);
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(u'\n').toStdString();
    EXPECT_EQ(r.summary(), u"новых сотрудников: 1, найдено в списке: 1"_s);
    AppStore again(dir.path());
    again.load();
    ASSERT_EQ(again.employees().size(), 2u);
    const auto sizes = [](const Employee& e) {
        return QStringList{e.height, e.clothingSize, e.shoeSize, e.headSize, e.respiratorSize, e.gloveSize};
    };
    EXPECT_EQ(sizes(*again.employees()[0]), (QStringList{u"182"_s, u"52-54"_s, u"43"_s, u"57"_s, u"2"_s, u"9"_s}));
    EXPECT_EQ(sizes(*again.employees()[1]), (QStringList{u"170"_s, u"48"_s, u"40"_s, {}, {}, {}}));
}

// A person found whose position was empty takes the file's one, written with the import like every other record.
TEST_F(ImportFixture, FilledPositionsAreSavedLikeNewRecords) {
    add(u"Иванов Иван"_s);
    add(u"Петров Пётр"_s, u"Кассир"_s);
    const ImportResult r = importCsv(store, u"Иванов Иван;Слесарь\nПетров Пётр;Повар"_s);
    EXPECT_EQ(r.summary(), u"найдено в списке: 2"_s);
    AppStore again(dir.path());
    again.load();
    ASSERT_EQ(again.employees().size(), 2u);
    EXPECT_EQ(again.employees()[0]->position, u"Слесарь"_s);
    EXPECT_EQ(again.employees()[1]->position, u"Кассир"_s); // a position already there stays
    EXPECT_EQ(again.document(), store.document());
}

TEST(ImportFile, Windows1251IsRecognised) {
    const QString text = readImportFile(QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"));
    EXPECT_FALSE(text.contains(QChar(0xFFFD)));
    EXPECT_TRUE(text.startsWith(u"ФИО;Должность"_s));
    EXPECT_TRUE(text.contains(u"Ёлкина Дарья Игоревна;Кладовщик"_s));
    EXPECT_TRUE(text.contains(u"«с допуском» — №2"_s));
}

TEST(ImportFile, Utf8BomAndDamage) {
    // One byte order mark goes; a second one is text.
    EXPECT_EQ(decodeImportBytes("\xEF\xBB\xBF\xD0\xA4\xD0\x98\xD0\x9E;x"), u"ФИО;x"_s);
    EXPECT_EQ(decodeImportBytes("\xEF\xBB\xBF\xEF\xBB\xBF"
                                "a"),
              u"\uFEFFa"_s);
    // Mostly valid UTF-8 with a cut sequence is not Windows-1251 (its letters are not Cyrillic there).
    EXPECT_EQ(decodeImportBytes("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0;x"), u"Иван \uFFFD;x"_s);
    // Binary rubbish stays rubbish rather than turning into letters.
    EXPECT_EQ(decodeImportBytes(QByteArray("\x00\xC0\xC1", 3)), QString(QChar(0)) + u"\uFFFD\uFFFD"_s);
    EXPECT_EQ(decodeImportBytes(""), QString());
    EXPECT_THROW(readImportFile(u"/nonexistent/staff.csv"_s), IoError);
}

namespace {

// Every person with their details and requirements, in a stable order and without ids.
QStringList storedRecords(const AppStore& store) {
    QStringList out;
    for (const EmployeePtr& e : store.employees()) {
        QStringList items;
        for (const ItemPtr& i : store.items())
            if (i->employeeId == e->id)
                items << i->kind + u'|' + i->title + u'|' + formatDate(i->passedAt) + u'|' +
                             QString::number(i->periodMonths);
        items.sort();
        out << QStringList{e->name,  e->position, e->department,         e->personnelNumber,
                           e->snils, e->sex,      dateText(e->birthDate)}
                       .join(u'|') +
                   u" {"_s + items.join(u"; "_s) + u'}';
    }
    out.sort();
    return out;
}

} // namespace

// A file read piece by piece imports as its whole text does, wherever the pieces end: inside a UTF-8 letter, a
// quoted cell over two lines, a CR LF, the header's look-ahead; a file that is not UTF-8 is read again as
// Windows-1251.
TEST(ImportFile, PieceByPieceGivesTheStoreOfTheWholeText) {
    QFile cp1251(QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"));
    ASSERT_TRUE(cp1251.open(QIODevice::ReadOnly));
    const QByteArray files[] = {
        "\xEF\xBB\xBF"
        "ФИО;Должность;Требование;Дата;Периодичность;СНИЛС\r\n"
        "Иванов Иван;\"Слесарь \"\"6 разряда\"\"\";Медосмотр;01.02.2025;12;112-233-445 95\r\n"
        "\r\n"
        "Петров Пётр;\"Водитель\r\nпогрузчика\";\"Инструктаж, повторный\";15.03.2024;6 мес\r\n"
        "   \t \n"
        "Сидорова Анна;Кассир;Пожарный минимум;31.02.2024;12\n"
        "Ёлкин Ёж;'=Повар;Охрана труда;01.01.2024;3 года\r"
        ";;;\n"
        "Иванов  Иван;;Первая помощь;01.01.2024\n"
        "Кузнецов Кузьма;\"без конца;Медосмотр;01.01.2024\n"
        "Ли Мин;Повар;Медосмотр;01.01.2024;12",
        // No header: each row split at its own delimiter; the last line without a line break.
        "Иванов Иван,Слесарь,Медосмотр,01.02.2025,12\n"
        "Петров Пётр;Повар;Медосмотр;01.02.2025;\"4.2.5, 11.1\"\r\n"
        "Сидоров Сидор\tВодитель\tИнструктаж\t01.02.2025\t6\r\n",
        // A header known by its shape only, and one row.
        "Работник;Пост;Курс;Когда\nИванов Иван;Слесарь;Медосмотр;01.02.2025",
        "Иванов Иван;Слесарь",
        "",
        cp1251.readAll(),
    };
    for (const QByteArray& bytes : files) {
        test::TempDir wholeDir;
        AppStore whole{wholeDir.path(), [] { return DateTime{2025, 3, 15, 10, 0}; }};
        whole.load();
        const ImportResult expected = importCsv(whole, decodeImportBytes(bytes));
        for (const qsizetype piece : {1, 2, 3, 5, 64, 1 << 20}) {
            SCOPED_TRACE(bytes.left(40).toStdString() + " in pieces of " + std::to_string(piece));
            test::TempDir folder;
            AppStore store{folder.path(), [] { return DateTime{2025, 3, 15, 10, 0}; }};
            store.load();
            QBuffer device;
            device.setData(bytes);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            const ImportFile file(device, {}, piece);
            EXPECT_FALSE(file.isWorkbook());
            const ImportResult r = importRows(store, file);
            EXPECT_EQ(r.summary(), expected.summary());
            EXPECT_EQ(r.problems, expected.problems);
            EXPECT_EQ(storedRecords(store), storedRecords(whole));
        }
    }
}

// The rows a reading hands over are forgotten when it starts again, and a failed reading stores nothing.
TEST_F(ImportFixture, ARowReadingStartedAgainOrBrokenOff) {
    const QStringList header{u"ФИО"_s, u"Должность"_s, u"Требование"_s, u"Дата"_s};
    ImportResult r = importRows(store, [&header](const ImportRows& rows) {
        rows.begin(std::nullopt);
        QStringList wrong{u"Не тот"_s, u"Слесарь"_s, u"Медосмотр"_s, u"01.02.2025"_s};
        rows.row(wrong);
        rows.begin(std::nullopt);
        QStringList first = header, second{u"Иванов Иван"_s, u"Слесарь"_s, u"Медосмотр"_s, u"01.02.2025"_s};
        rows.row(first);
        rows.row(second);
    });
    EXPECT_EQ(r.summary(), u"новых сотрудников: 1, требований: 1"_s);
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(store.employees().front()->name, u"Иванов Иван"_s);

    EXPECT_THROW(importRows(store,
                            [](const ImportRows& rows) {
                                rows.begin(false);
                                QStringList row{u"Петров Пётр"_s, u"Повар"_s};
                                rows.row(row);
                                throw FormatError(u"Файл оборвался."_s);
                            }),
                 FormatError);
    EXPECT_EQ(store.employees().size(), 1u);
    EXPECT_EQ(importRows(store, [](const ImportRows& rows) { rows.begin(std::nullopt); }).problems,
              QStringList{u"Файл пустой."_s});
}
