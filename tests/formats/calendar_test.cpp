/*
 * Checks the export of due dates as an iCalendar file. The small steps come first (dates, UTC
 * stamps, escaping, folding of long lines), then the whole text that build puts together from
 * them, and then the saved file. The fixture's clock feeds both the stamp of each event and the
 * date in the file name, so a test can move time on by changing now. The last test takes due dates
 * to the end of year 9999, where the four-digit year runs out.
 */
#include "formats/importer.h"
#include "store/store.h"
#include "formats/calendar.h"
#include "formats/save_io.h"
#include "support/fake_platform.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvik;
using namespace Qt::StringLiterals;

namespace {

struct CalendarFixture : ::testing::Test {
    test::TempDir dir;
    DateTime now{2025, 3, 15, 12, 0, 0, 0, true}; // in UTC, so the stamp does not depend on the machine
    // The clock reads the member each time it is asked, so changing now in a test changes the
    // store's time. now is declared before the store and therefore has its value by the time the
    // store can ask.
    AppStore store{dir.path(), [this] { return now; }};
    void SetUp() override { store.load(); }

    EmployeePtr person(const QString& name, const QString& position = {}) {
        return test::addPerson(store, name, position);
    }
    ItemPtr item(const QString& employeeId, const QString& title, DateTime passed, int months, QString note = {}) {
        return test::addItem(store, employeeId, title, passed, months, note);
    }
};

QStringList physicalLines(const QString& text) {
    return text.split(u"\r\n"_s);
}

// Undoes folding: a CR LF followed by one space is where a long line was broken.
QString unfold(QString text) {
    return text.replace(u"\r\n "_s, QString());
}

} // namespace

TEST(CalendarPieces, DatesAndStamps) {
    // The year takes four digits, so 987 needs a leading zero to keep the eight that calendars
    // read.
    EXPECT_EQ(CalendarExport::_date(QDate(2025, 3, 7)), u"20250307"_s);
    EXPECT_EQ(CalendarExport::_date(QDate(987, 12, 31)), u"09871231"_s);
    // The fraction is cut, not rounded: 999999 microseconds after 09:05:03 still give 090503.
    EXPECT_EQ(CalendarExport::_stamp(DateTime{2025, 3, 7, 9, 5, 3, 999999, true}), u"20250307T090503Z"_s);
    // A local moment is converted to UTC.
    const DateTime local{2025, 7, 1, 0, 30};
    // The expected value comes from Qt's own conversion, so the check holds in whatever time zone
    // the machine is set to.
    const QDateTime utc = local.toQDateTime().toUTC();
    EXPECT_EQ(CalendarExport::_stamp(local), utc.toString(u"yyyyMMdd'T'HHmmss'Z'"_s));
}

TEST(CalendarPieces, Escaping) {
    // A backslash in the text must be escaped before those added for commas and semicolons, or the
    // added ones would be doubled. So a backslash and a semicolon become three backslashes and a
    // semicolon. LF and CR LF both turn into an escaped n, while a lone CR stays.
    const std::pair<QString, QString> cases[] = {
        {u"Медосмотр: Иванов, Иван; мл."_s, u"Медосмотр: Иванов\\, Иван\\; мл."_s},
        {u"C:\\docs"_s, u"C:\\\\docs"_s},
        {u"\\;"_s, u"\\\\\\;"_s},
        {u"две\nстроки\r\nи\rещё"_s, u"две\\nстроки\\nи\rещё"_s},
        {u""_s, u""_s},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(CalendarExport::_esc(text), escaped) << text.toStdString();
}

TEST(CalendarPieces, FoldingKeepsCharactersWhole) {
    // Eight characters of the name and 62 letters make exactly 70, the longest line that is not
    // folded.
    const QString exact = u"SUMMARY:"_s + QString(62, u'ж');
    EXPECT_EQ(CalendarExport::_fold(exact), exact); // 70 characters stay on one line

    // The 70th character is outside the BMP: a fold by UTF-16 units would cut it in half.
    const QString summary = u"SUMMARY:"_s + QString(61, u'щ') + u"😀"_s + QString(150, u'ё') + u"😀"_s;
    const QString folded = CalendarExport::_fold(summary);
    const QStringList lines = physicalLines(folded);
    ASSERT_EQ(lines.size(), 4);
    // Code points are counted, as the emoji takes two units in a QString and size() of the string
    // itself would give 71.
    EXPECT_EQ(lines[0].toUcs4().size(), 70);
    EXPECT_TRUE(lines[0].endsWith(u"😀"_s));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(u' '));
        EXPECT_LE(lines[i].toUcs4().size(), 70);
    }
    // The text has 221 characters. The first line takes 70 and the next two 69 each, since their
    // leading space counts towards the 70; 13 are left, and with the space the last line has 14.
    EXPECT_EQ(lines[3].toUcs4().size(), 1 + (8 + 61 + 1 + 150 + 1 - 70 - 69 - 69));
    EXPECT_EQ(unfold(folded), summary);
}

TEST_F(CalendarFixture, WholeFileOfOneRequirement) {
    const auto ivanov = person(u"Иванов Иван"_s, u"Слесарь"_s);
    // Twelve months from 31.12.2024 fall on 31.12.2025. The end date of an all-day event is the
    // day after it, so DTEND moves into the next year.
    const auto siz =
        item(ivanov->id, u"Выдача СИЗ, перчатки"_s, DateTime::localDate(2024, 12, 31), 12, u"размер 9;\nсклад 2"_s);
    // The description is folded after its 70th character, in the middle of a word, and an escaped
    // break counts as two characters. The three alarms, at 30, 7 and 1 days before, differ only in
    // their trigger.
    const QString expected = u"BEGIN:VCALENDAR\r\n"
                             u"VERSION:2.0\r\n"
                             u"PRODID:-//Tolvik//Lirva//RU\r\n"
                             u"CALSCALE:GREGORIAN\r\n"
                             u"METHOD:PUBLISH\r\n"
                             u"X-WR-CALNAME:Толвик — сроки\r\n"
                             u"BEGIN:VEVENT\r\n"
                             u"UID:"_s +
                             siz->id +
                             u"@tolvik\r\n"
                             u"DTSTAMP:20250315T120000Z\r\n"
                             u"DTSTART;VALUE=DATE:20251231\r\n"
                             u"DTEND;VALUE=DATE:20260101\r\n"
                             u"SUMMARY:Выдача СИЗ\\, перчатки: Иванов Иван\r\n"
                             u"DESCRIPTION:Должность: Слесарь\\nПериодичность: 1 год\\nПоследнее прохож\r\n"
                             u" дение: 31.12.2024\\nЗаметка: размер 9\\;\\nсклад 2\r\n"
                             u"TRANSP:TRANSPARENT\r\n"
                             u"BEGIN:VALARM\r\n"
                             u"TRIGGER:-P30D\r\n"
                             u"ACTION:DISPLAY\r\n"
                             u"DESCRIPTION:Срок: Выдача СИЗ\\, перчатки: Иванов Иван\r\n"
                             u"END:VALARM\r\n"
                             u"BEGIN:VALARM\r\n"
                             u"TRIGGER:-P7D\r\n"
                             u"ACTION:DISPLAY\r\n"
                             u"DESCRIPTION:Срок: Выдача СИЗ\\, перчатки: Иванов Иван\r\n"
                             u"END:VALARM\r\n"
                             u"BEGIN:VALARM\r\n"
                             u"TRIGGER:-P1D\r\n"
                             u"ACTION:DISPLAY\r\n"
                             u"DESCRIPTION:Срок: Выдача СИЗ\\, перчатки: Иванов Иван\r\n"
                             u"END:VALARM\r\n"
                             u"END:VEVENT\r\n"
                             u"END:VCALENDAR\r\n"_s;
    EXPECT_EQ(CalendarExport::build(store), expected);
    const QByteArray bytes = CalendarExport::bytes(store);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes, expected.toUtf8());
}

TEST_F(CalendarFixture, WhichRequirementsBecomeEvents) {
    const auto a = person(u"Петрова Анна"_s);
    item(a->id, u"Медосмотр"_s, DateTime::localDate(2024, 2, 28), 12);    // due 28.02.2025
    item(a->id, u"Обучение"_s, DateTime::localDate(2024, 1, 1), 0);       // never due: no event, not counted
    item(u"gone"_s, u"Инструктаж"_s, DateTime::localDate(2024, 1, 1), 6); // counted, but no employee
    // count looks only at whether a requirement has a due date, and build also needs the employee,
    // so the two numbers differ here.
    EXPECT_EQ(CalendarExport::count(store), 2);

    const QString text = CalendarExport::build(store);
    EXPECT_EQ(text.count(u"BEGIN:VEVENT"_s), 1);
    EXPECT_TRUE(text.contains(u"DTSTART;VALUE=DATE:20250228\r\nDTEND;VALUE=DATE:20250301\r\n"_s));
    // An employee without a position gets no line for it, so the description starts with the
    // period.
    EXPECT_TRUE(text.contains(u"DESCRIPTION:Периодичность: 1 год\\nПоследнее прохождение: 28.02.2024\r\n"_s));
    EXPECT_TRUE(text.endsWith(u"END:VEVENT\r\nEND:VCALENDAR\r\n"_s));

    // A CR closing the position and the line break after it make one escaped break, as in the text as a whole.
    test::editEmployee(store, a, [](Employee& e) { e.position = u"Слесарь\r"_s; });
    // Escaping the position by itself would leave its CR in place, as a lone CR is kept; only
    // together with the line feed after it does it become one break.
    EXPECT_TRUE(CalendarExport::build(store).contains(u"DESCRIPTION:Должность: Слесарь\\nПериодичность: 1 год\\n"_s));

    // Without an employee nothing is left but the frame.
    std::vector<ControlItem> items;
    for (const auto& i : store.items())
        items.push_back(*i);
    // Passes no employees, so the items that are kept all lose their owner; count does not notice
    // and stays at two.
    store.replaceAll({}, std::move(items), store.changes(), QString());
    EXPECT_EQ(CalendarExport::build(store).count(u"BEGIN:VEVENT"_s), 0);
    EXPECT_EQ(CalendarExport::count(store), 2);
}

TEST_F(CalendarFixture, ExportKeepsUidsAndRenewsTheStamp) {
    const auto a = person(u"Иванов Иван"_s);
    const auto i = item(a->id, u"Медосмотр"_s, DateTime::localDate(2024, 5, 5), 12);
    test::TempDir out;
    // A file that cannot be opened reads as empty, so the checks on its content fail.
    const auto readAll = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QString first = CalendarExport::exportFile(store, saveBytesInto(out.path()));
    EXPECT_EQ(first, out.file(u"tolvik-calendar-2025-03-15.ics"_s));
    EXPECT_TRUE(readAll(first).contains("DTSTAMP:20250315T120000Z"));

    // The same day an hour later: the stamp must change, while the date in the file name does not,
    // so the second export meets a name already taken and gets a number.
    now.hour = 13;
    const QString second = CalendarExport::exportFile(store, saveBytesInto(out.path()));
    EXPECT_EQ(second, out.file(u"tolvik-calendar-2025-03-15 (2).ics"_s));
    const QByteArray secondBytes = readAll(second);
    EXPECT_TRUE(secondBytes.contains("DTSTAMP:20250315T130000Z"));
    // The UID is built from the item's id and so is the same in each export. A calendar that
    // imports both can tell that it is the same event.
    EXPECT_TRUE(secondBytes.contains((u"UID:"_s + i->id + u"@tolvik\r\n"_s).toUtf8()));
    EXPECT_TRUE(readAll(first).contains("DTSTAMP:20250315T120000Z")); // the earlier file stays
}

// Calendars read dates of eight digits only. A stored requirement whose due date would pass year 9999 is kept with
// its period capped (an import refuses such a row), and the very last day has no end date (an all-day event without
// one lasts its day).
TEST_F(CalendarFixture, DueDatesAtTheEndOfYear9999KeepEightDigits) {
    // One year from 31.12.9998 is 31.12.9999, the last day that can be written, so the import
    // still accepts the row.
    const ImportResult imported = importCsv(store, u"Иванов Иван;Слесарь;СИЗ;31.12.9998;1 год\n"_s);
    ASSERT_EQ(imported.newItems, 1);
    const QString id = store.employees().front()->id;
    // Capping shortens the period by whole months and keeps the day: the 15th ends on 15.12.9999,
    // and 01.06.9999 gets six months instead of twelve.
    const DateTime examined = DateTime::localDate(2025, 3, 15), trained = DateTime::localDate(9999, 6, 1);
    test::addItem(store, id, u"Медосмотр"_s, examined, periodWithinCalendar(examined, kMaxPeriodMonths));
    test::addItem(store, id, u"Обучение"_s, trained, periodWithinCalendar(trained, 12));
    const QString text = CalendarExport::build(store);
    EXPECT_EQ(text.count(u"BEGIN:VEVENT"_s), 3);
    const QRegularExpression dateLine(u"^(DTSTART|DTEND);VALUE=DATE:(.*)$"_s, QRegularExpression::MultilineOption);
    // The multi-line $ stops before the line feed, so the captured value still ends with the CR,
    // and the pattern has to allow for it.
    const QRegularExpression eightDigits(u"^[0-9]{8}\r$"_s);
    int dates = 0;
    for (auto it = dateLine.globalMatch(text); it.hasNext(); ++dates) {
        const QString value = it.next().captured(2);
        EXPECT_TRUE(eightDigits.match(value).hasMatch()) << value.toStdString();
    }
    // Three events give three start dates but only two end dates, as the event on the last day has
    // none.
    EXPECT_EQ(dates, 5);
    EXPECT_TRUE(text.contains(u"DTSTART;VALUE=DATE:99991215\r\nDTEND;VALUE=DATE:99991216\r\n"_s));
    EXPECT_TRUE(text.contains(u"DTSTART;VALUE=DATE:99991201\r\nDTEND;VALUE=DATE:99991202\r\n"_s));
    // SUMMARY directly after DTSTART shows that the DTEND line is left out, not written empty.
    EXPECT_TRUE(text.contains(u"DTSTART;VALUE=DATE:99991231\r\nSUMMARY:СИЗ: Иванов Иван\r\n"_s));
}
