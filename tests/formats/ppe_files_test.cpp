// Norms of protective equipment as files people edit in a spreadsheet, and what to buy as a workbook.
#include "domain/errors.h"
#include "formats/ppe_files.h"
#include "formats/xlsx_reader.h"
#include "support/openpyxl_read.h"
#include "support/ppe_records.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;
using tolvik::test::normItem;

namespace {

// Two sets for one position (all departments, and one department with its own items) and another position; texts
// with the CSV's separator, quotes, a leading sign and a line break.
std::vector<PpeNormSet> sampleSets() {
    return {
        PpeNormSet{{},
                   u"Слесарь-ремонтник"_s,
                   {},
                   {normItem(u"Костюм для защиты от общих производственных загрязнений и механических воздействий"_s,
                             PpeKind::clothing, u"шт."_s, 1, 12, u"п. 12"_s),
                    normItem(u"Перчатки с полимерным покрытием"_s, PpeKind::hands, u"пар"_s, 12, 12, u"п. 25"_s,
                             u"при работе с маслами; «бензин»"_s),
                    normItem(u"Очки защитные"_s, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut)}},
        PpeNormSet{
            {},
            u"Слесарь-ремонтник"_s,
            u"Цех № 1"_s,
            {normItem(u"Респиратор \"ФФП2\""_s, PpeKind::respiratory, u"шт."_s, 60, 12, u"=п. 31"_s),
             normItem(u"Крем защитный"_s, PpeKind::dermatological, u"мл"_s, 100, 1, {}, u"две строки\nпримечания"_s)}},
        PpeNormSet{{},
                   u"Электромонтёр"_s,
                   {},
                   {normItem(u"Ботинки кожаные с защитным подноском"_s, PpeKind::footwear, u"пара"_s, 1, 24),
                    normItem(u"Каска защитная"_s, PpeKind::head, u"шт."_s, 1, 36),
                    normItem(u"Страховочная привязь"_s, PpeKind::fall, u"шт."_s, 1, kUntilWornOut),
                    normItem(u"Вкладыши противошумные"_s, PpeKind::hearing, u"пар"_s, 30, 1)}},
    };
}

std::vector<PpeNormPtr> pointers(const std::vector<PpeNormSet>& sets) {
    std::vector<PpeNormPtr> out;
    for (const PpeNormSet& s : sets)
        out.push_back(std::make_shared<const PpeNormSet>(s));
    return out;
}

// A line break inside a cell is written as a space (the lists' rule); everything else comes back as it went.
std::vector<PpeNormSet> asWritten(std::vector<PpeNormSet> sets) {
    for (PpeNormSet& s : sets)
        for (PpeNormItem& i : s.items)
            i.note.replace(u'\n', u' ');
    return sets;
}

QByteArray csv(const QString& text) {
    return text.toUtf8();
}

const QString kHeader = u"Должность;Подразделение;Наименование СИЗ;Пункт норм;Вид;Ед. изм.;Количество;"
                        u"Срок носки, мес.;Примечание\n"_s;

QString errorOf(const QByteArray& bytes, bool xlsx) {
    try {
        readPpeNorms(bytes, xlsx);
    } catch (const FormatError& e) {
        return e.message();
    }
    return u"(прочитано без ошибки)"_s;
}

} // namespace

TEST(PpeNormFiles, RoundTripThroughCsvAndWorkbook) {
    const std::vector<PpeNormSet> sets = sampleSets();
    const QByteArray csvBytes = ppeNormsCsv(pointers(sets));
    ASSERT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QString::fromUtf8(csvBytes.mid(3)).startsWith(kHeader));
    EXPECT_EQ(readPpeNorms(csvBytes, false), asWritten(sets));
    // The workbook keeps the line break in its cell.
    EXPECT_EQ(readPpeNorms(ppeNormsXlsx(pointers(sets)), true), sets);

    // The path overload goes by the file's extension.
    test::TempDir dir;
    for (const auto& [name, bytes] :
         {std::pair{u"нормы.csv"_s, csvBytes}, std::pair{u"нормы.XLSX"_s, ppeNormsXlsx(pointers(sets))}}) {
        QFile file(dir.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        EXPECT_EQ(readPpeNorms(dir.file(name)).size(), 3u) << name.toStdString();
    }
}

// A file typed by people: its own column order, Windows-1251 and commas, optional columns left out, the same
// position spelt differently, words for the kind and the period as they are typed.
TEST(PpeNormFiles, ReadsRowsAsPeopleTypeThem) {
    const QString text = u"Срок носки,Наименование СИЗ,вид,Должность,Кол-во\n"
                         u"12,Костюм летний,Одежда,Слесарь,1\n"
                         u"до износа,Очки,глаза,Электромонтёр,\n"
                         u"\"6 мес.\",Перчатки,руки,  слесарь  ,6\n"_s;
    QStringEncoder toCp1251("windows-1251");
    const QByteArray bytes = QByteArray(toCp1251.encode(text));
    const std::vector<PpeNormSet> sets = readPpeNorms(bytes, false);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].position, u"Слесарь"_s);
    EXPECT_TRUE(sets[0].department.isEmpty());
    ASSERT_EQ(sets[0].items.size(), 2u);
    EXPECT_EQ(sets[0].items[1], normItem(u"Перчатки"_s, PpeKind::hands, u"шт."_s, 6, 6));
    EXPECT_EQ(sets[1].items, std::vector{normItem(u"Очки"_s, PpeKind::eyesFace, u"шт."_s, 1, kUntilWornOut)});
}

// What is wrong is named by row and column, the header being row 1; nothing is returned from a file with a bad row.
TEST(PpeNormFiles, BadRowsNameTheirRowAndColumn) {
    const QString good = u"Слесарь;;Костюм;;одежда;шт.;1;12;\n"_s;
    const struct {
        QString row;
        QString message;
    } cases[] = {
        {u"Слесарь;;Шапка;;шапки;шт.;1;12;"_s, u"Строка 3, столбец «Вид»: неизвестный вид «шапки» — допустимы: "_s},
        {u"Слесарь;;Шапка;;;шт.;1;12;"_s, u"Строка 3, столбец «Вид»: вид не указан — допустимы: "_s},
        {u"Слесарь;;Перчатки;;руки;пар;два;12;"_s,
         u"Строка 3, столбец «Количество»: количество «два» — не целое число от 1 до 100000."_s},
        {u"Слесарь;;Перчатки;;руки;пар;0;12;"_s,
         u"Строка 3, столбец «Количество»: количество «0» — не целое число от 1 до 100000."_s},
        {u"Слесарь;;Перчатки;;руки;пар;100001;12;"_s,
         u"Строка 3, столбец «Количество»: количество «100001» — не целое число от 1 до 100000."_s},
        {u"Слесарь;;Перчатки;;руки;пар;1,5;12;"_s,
         u"Строка 3, столбец «Количество»: количество «1,5» — не целое число от 1 до 100000."_s},
        {u"Слесарь;;Перчатки;;руки;пар;12;полгода;"_s,
         u"Строка 3, столбец «Срок носки, мес.»: срок «полгода» не читается — нужно число месяцев или «до износа»."_s},
        {u"Слесарь;;Перчатки;;руки;пар;12;;"_s,
         u"Строка 3, столбец «Срок носки, мес.»: срок не указан — нужно число месяцев или «до износа»."_s},
        {u"Слесарь;Цех;;п. 4;руки;пар;12;12;"_s,
         u"Строка 3, столбец «Наименование СИЗ»: не указано наименование СИЗ."_s},
        {u";Цех;Перчатки;;руки;пар;12;12;"_s, u"Строка 3, столбец «Должность»: не указана должность."_s},
    };
    for (const auto& c : cases) {
        const QString message = errorOf(csv(kHeader + good + c.row + u'\n'), false);
        EXPECT_TRUE(message.startsWith(c.message)) << c.row.toStdString() << "\n -> " << message.toStdString();
    }
    EXPECT_TRUE(
        errorOf(csv(kHeader + good + cases[0].row), false)
            .endsWith(
                u"одежда, обувь, голова, руки, глаза/лицо, органы дыхания, слух, от падения, дерматологические."_s));

    // The files as a whole.
    EXPECT_EQ(errorOf(csv(u"Должность;Наименование СИЗ;Количество\nСлесарь;Костюм;1\n"_s), false),
              u"В первой строке нет заголовков столбцов «Вид», «Срок носки, мес.». Нужна таблица со столбцами: "
              u"Должность, Подразделение, Наименование СИЗ, Пункт норм, Вид, Ед. изм., Количество, Срок носки, мес., "
              u"Примечание."_s);
    EXPECT_EQ(errorOf(csv(kHeader), false), u"В файле нет норм выдачи СИЗ: под заголовком нет ни одной строки."_s);
    EXPECT_EQ(errorOf(QByteArray(), false), u"В файле нет норм выдачи СИЗ."_s);
}

// In a workbook the row is the sheet's row, as the spreadsheet numbers it.
TEST(PpeNormFiles, BadRowOfAWorkbook) {
    std::vector<PpeNormSet> sets = sampleSets();
    sets[2].items[0].quantity = 0; // the sixth item: row 7
    EXPECT_EQ(errorOf(ppeNormsXlsx(pointers(sets)), true),
              u"Строка 7, столбец «Количество»: количество «0» — не целое число от 1 до 100000."_s);
    // A CSV file taken for a workbook is refused as one, not read as rows.
    EXPECT_THROW(readPpeNorms(ppeNormsCsv(pointers(sampleSets())), true), FormatError);
}

TEST(PpeNeedWorkbook, NumbersAsNumbersAndATotalPerUnit) {
    const std::vector<PpeNeedLine> lines{
        {u"Ботинки кожаные"_s, PpeKind::footwear, u"пара"_s, u"42"_s, 3, 1, 3},
        {u"Костюм летний"_s, PpeKind::clothing, u"шт."_s, u"52-54/182-188"_s, 4, 0, 4},
        {u"Перчатки"_s, PpeKind::hands, u"пара"_s, u"9"_s, 36, 12, 3},
    };
    const QByteArray book =
        ppeNeedXlsx(lines, DateTime{2026, 1, 1, 0, 0}, DateTime{2026, 12, 31, 0, 0}, Organisation{u"ООО «Ромашка»"_s});
    EXPECT_EQ(ppeNeedFileName(DateTime{2026, 1, 1, 0, 0}, DateTime{2026, 12, 31, 0, 0}, true),
              u"tolvik-ppe-need-2026-01-01-2026-12-31.xlsx"_s);
    const XlsxReader reader(book);
    EXPECT_EQ(reader.rows(0).back(), QStringList{u"ООО «Ромашка»"_s});
    if (!test::openpyxlHere())
        GTEST_SKIP() << "openpyxl is read on the Linux side";
    const QJsonObject sheet = test::readByOpenpyxl(book);
    EXPECT_EQ(sheet[u"title"].toString(), u"Потребность в СИЗ"_s);
    EXPECT_EQ(test::rowsText(sheet[u"rows"].toArray()),
              u"Наименование СИЗ | Вид | Размер | Ед. изм. | Количество | Из них не выдано | Работников\n"
              u"Ботинки кожаные | обувь | 42 | пара | 3 | 1 | 3\n"
              u"Костюм летний | одежда | 52-54/182-188 | шт. | 4 | 0 | 4\n"
              u"Перчатки | руки | 9 | пара | 36 | 12 | 3\n"
              u"Итого | - | - | пара | 39 | 13 | -\n"
              u"Итого | - | - | шт. | 4 | 0 | -\n"
              u"- | - | - | - | - | - | -\n"
              u"Потребность в СИЗ с 01.01.2026 по 31.12.2026 | - | - | - | - | - | -\n"
              u"ООО «Ромашка» | - | - | - | - | - | -"_s);
    EXPECT_EQ(sheet[u"filter"].toString(), u"A1:G6"_s);
}
