/*
 * Checks the calendar arithmetic, deadlines, labels, ISO dates, record JSON, ids and text helpers
 * that the models rest on, mostly with tables of inputs and results worked out by hand. Many dates
 * are compared as ISO text through str(), so a failure prints readable dates, but a fault in toIso
 * would show in tests of other things too. The current moment is passed in as an argument, so
 * deadlines do not depend on the day of the run. JSON goes from text through parse() to the
 * readers, and records go through toJsonText() to text. The daylight-saving test changes the time
 * zone of the process and puts it back.
 */
#include "domain/models.h"
#include "domain/models_json.h"
#include "domain/text.h"
#include "support/dates.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>

using namespace tolvik;
using tolvik::test::at;
using namespace Qt::StringLiterals;

namespace {

std::string str(const DateTime& dt) {
    return toIso(dt).toStdString();
}

// The overload of json::write is picked by the type of the record. The writer escapes a NUL inside
// a string, so the terminated text is the whole output.
template <class T> std::string toJsonText(const T& record) {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    json::write(w, record);
    return b.GetString();
}

// EXPECT and not ASSERT, because a fatal check cannot return from a function that gives back a
// value. It also makes sure that a text meant to be refused for its content is not simply broken
// JSON.
rapidjson::Document parse(const char* text) {
    rapidjson::Document doc;
    doc.Parse(text);
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

ControlItem item(DateTime passed, int months) {
    ControlItem i;
    i.id = u"i"_s;
    i.employeeId = u"e"_s;
    i.passedAt = passed;
    i.periodMonths = months;
    return i;
}

} // namespace

TEST(AddMonths, ClampsToMonthEndAndCrossesYears) {
    struct Case {
        DateTime from;
        int months;
        DateTime expected;
    };
    // The day is kept where the target month has it and otherwise becomes that month's last day:
    // 31 January 2024 plus one month gives 29 February. Going back, the year has to be borrowed:
    // for March 2026 minus 35, with months counted from zero, 2026 * 12 + 2 - 35 = 24279 = 2023 *
    // 12 + 3, which is April 2023. Adding zero months still drops the time of day, as the 14:30
    // case shows.
    const Case cases[] = {
        {at(2024, 1, 31), 1, at(2024, 2, 29)},   {at(2023, 1, 31), 1, at(2023, 2, 28)},
        {at(2024, 2, 29), 12, at(2025, 2, 28)},  {at(2025, 8, 31), 6, at(2026, 2, 28)},
        {at(2025, 11, 30), 3, at(2026, 2, 28)},  {at(2025, 3, 15), -12, at(2024, 3, 15)},
        {at(2026, 3, 15), -5, at(2025, 10, 15)}, {at(2026, 1, 10), -1, at(2025, 12, 10)},
        {at(2026, 3, 15), -35, at(2023, 4, 15)}, {at(2025, 3, 15, 14, 30), 0, at(2025, 3, 15)},
        {at(2025, 12, 31), 2, at(2026, 2, 28)},  {at(2025, 5, 31), -1, at(2025, 4, 30)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(addMonths(c.from, c.months)), str(c.expected)) << str(c.from) << " + " << c.months;
}

TEST(Deadline, DaysLeftAndStatusAtTheBorders) {
    const ControlItem i = item(at(2024, 3, 15), 12);
    ASSERT_TRUE(i.dueAt());
    EXPECT_EQ(str(*i.dueAt()), "2025-03-15T00:00:00.000");
    struct Case {
        DateTime now;
        int days;
        DueStatus status;
    };
    // Dates are compared, not hours. At 08:00 on 13 February there are 29 days and 16 hours to go,
    // yet 30 days are left. The due date itself counts as 0 days and is not overdue until the next
    // midnight; "soon" runs from 0 to 30 days, and 31 is "ok".
    const Case cases[] = {
        {at(2025, 3, 15, 23, 59), 0, DueStatus::soon}, {at(2025, 3, 16), -1, DueStatus::overdue},
        {at(2025, 2, 13, 8), 30, DueStatus::soon},     {at(2025, 2, 12), 31, DueStatus::ok},
        {at(2026, 3, 15), -365, DueStatus::overdue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(i.daysLeft(c.now), c.days) << str(c.now);
        EXPECT_EQ(i.status(c.now), c.status) << str(c.now);
    }
}

TEST(Deadline, OneTimeRequirementsNeverFallDue) {
    // A negative period means the same as zero: there is no due date, so the days left are absent
    // rather than 0, which would read as due today.
    for (int months : {0, -3}) {
        const ControlItem i = item(at(2020, 1, 1), months);
        EXPECT_FALSE(i.dueAt());
        EXPECT_FALSE(i.daysLeft(at(2030, 1, 1)));
        EXPECT_EQ(i.status(at(2030, 1, 1)), DueStatus::ok);
        EXPECT_EQ(periodLabel(months), u"бессрочно"_s);
    }
}

TEST(Deadline, UtcValueCountsByItsOwnCalendarDate) {
    // 23:30 UTC on 14 March is already 15 March in Moscow, but the stored value's own date is the 14th.
    const ControlItem i = item(*parseIso(u"2024-03-14T23:30:00Z"), 12);
    // The due date carries no Z although the passing date was in UTC: only the calendar date is
    // taken over.
    EXPECT_EQ(str(*i.dueAt()), "2025-03-14T00:00:00.000");
}

TEST(Deadline, DaylightSavingShiftTruncatesTheSpan) {
    // An unset variable gives a null array and a variable set to nothing gives an empty one; the
    // restore at the end needs the difference to unset the first and set the second.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Needed after each change of TZ, here and after the restore, so that the zone in force before
    // is not used further.
    clearTimeZoneCache();
    // Berlin springs forward on 30 March 2025 and falls back on 26 October 2025.
    EXPECT_EQ(daysBetween(at(2025, 3, 29, 12), at(2025, 3, 31)), 1); // 47 hours
    // Minus 47 hours is cut towards zero and gives -1; rounding down would give -2.
    EXPECT_EQ(daysBetween(at(2025, 3, 31), at(2025, 3, 29)), -1);
    // The extra hour is cut off as well: 49 hours are two whole days and a remainder.
    EXPECT_EQ(daysBetween(at(2025, 10, 25), at(2025, 10, 27)), 2); // 49 hours
    EXPECT_EQ(daysBetween(at(2025, 5, 1), at(2025, 5, 31)), 30);
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    clearTimeZoneCache();
}

TEST(Labels, PeriodAndWorkClass) {
    // Whole years are shown as years, anything else as months: 24 is two years, 18 stays eighteen
    // months. The noun follows the last digit except for 11 to 14, so 21 takes the singular but 11
    // does not, and 1344 months, which is 112 years, shows that the last two digits are looked at
    // in larger numbers too.
    const std::pair<int, const char16_t*> periods[] = {
        {1, u"1 месяц"},     {3, u"3 месяца"},  {6, u"6 месяцев"},   {11, u"11 месяцев"}, {12, u"1 год"},
        {18, u"18 месяцев"}, {21, u"21 месяц"}, {24, u"2 года"},     {36, u"3 года"},     {60, u"5 лет"},
        {132, u"11 лет"},    {252, u"21 год"},  {121, u"121 месяц"}, {1344, u"112 лет"},
    };
    for (const auto& [months, text] : periods)
        EXPECT_EQ(periodLabel(months), QString::fromUtf16(text)) << months;

    // A class outside the known ones is shown as it stands, as "5" is; an empty one gets a text of
    // its own.
    const std::pair<const char16_t*, const char16_t*> labels[] = {
        {u"", u"не указан"},     {u"3.2", u"вредный 3.2"}, {u"4", u"опасный 4"},
        {u"1", u"допустимый 1"}, {u"2", u"допустимый 2"},  {u"5", u"5"},
    };
    for (const auto& [cls, label] : labels)
        EXPECT_EQ((Employee{u"id"_s, {}, {}, QString::fromUtf16(cls)}.workClassLabel()), QString::fromUtf16(label));
    EXPECT_EQ(workClassTitle(u"3.4"), u"3.4 — вредные, четвёртой степени"_s);
    EXPECT_EQ(workClassTitle(u""), u"не указан / не проводилась"_s);
    // A bare "3" has a short label by its first digit, but the title needs the degree and falls
    // back to the text for no class.
    EXPECT_EQ(workClassTitle(u"3"), u"не указан / не проводилась"_s);
}

TEST(Presets, CatalogueAndFallback) {
    ASSERT_EQ(presets().size(), 8u);
    // Not periodic since 01.09.2022: a psychiatric examination is recorded without a due date.
    EXPECT_EQ(presetByKind(u"psycho").defaultMonths, 0);
    // Kinds are matched with their case, so the upper-case spelling is as unknown as an empty one
    // and gets the custom preset.
    EXPECT_EQ(presetByKind(u"MEDOSMOTR").kind, u"custom"_s);
    EXPECT_EQ(presetByKind(u"").kind, u"custom"_s);
    EXPECT_EQ(presetByKind(u"siz").title, u"Выдача СИЗ"_s);
}

TEST(Iso, ReadsTheAcceptedForms) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A text with an offset is turned into UTC: 01:00-0230 becomes 03:30Z, and 01:00+05 becomes
    // 20:00Z of the day before. Without an offset the time is kept as it is and gets no Z. Digits
    // past the sixth of a fraction are cut, not rounded: .1234567 gives .123456. A fraction may
    // follow a comma, and a missing minute or second reads as zero. Years beyond four digits come
    // with a sign and six digits.
    const Case cases[] = {
        {"2025-03-15", "2025-03-15T00:00:00.000"},
        {"20250315", "2025-03-15T00:00:00.000"},
        {"2025-03-15T14:03:27.123456", "2025-03-15T14:03:27.123456"},
        {"2025-03-15 14:03", "2025-03-15T14:03:00.000"},
        {"2025-03-15T14", "2025-03-15T14:00:00.000"},
        {"20250315T140327,5", "2025-03-15T14:03:27.500"},
        {"2025-03-15T14:03:27.1234567", "2025-03-15T14:03:27.123456"},
        {"2025-03-15T14:03:27Z", "2025-03-15T14:03:27.000Z"},
        {"2025-03-15T14:03:27+03:00", "2025-03-15T11:03:27.000Z"},
        {"2025-03-15T01:00-0230", "2025-03-15T03:30:00.000Z"},
        {"2025-03-15T01:00+05", "2025-03-14T20:00:00.000Z"},
        {"+012025-03-15", "+012025-03-15T00:00:00.000"},
        {"-0001-01-01", "-0001-01-01T00:00:00.000"},
        {"2025-02-30", "2025-03-02T00:00:00.000"}, // out-of-range days roll over rather than being lost
    };
    for (const auto& c : cases) {
        const auto dt = parseIso(QString::fromLatin1(c.text));
        ASSERT_TRUE(dt) << c.text;
        EXPECT_EQ(str(*dt), c.expected) << c.text;
    }
}

TEST(Iso, RefusesOtherTexts) {
    // The whole text has to fit a form. A good date followed by something incomplete, such as a
    // one-digit hour, a dot without digits, half an offset or a zone without a time, is refused
    // rather than read up to that point.
    for (const char* text :
         {"", "15.03.2025", "2025-3-15", "2025-03-15T1", "2025-03-15T14:03:27.", "25-03-15", "2025-03-15Z",
          "2025-03-15T14:03 +3", "2025-03-15x", "abc", "1234567-01-01", "2025-03-15T14:03:27+03:0"})
        EXPECT_FALSE(parseIso(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(parseIso(u"２０２５-03-15")); // full-width digits are not digits here
}

TEST(Iso, WritesAndReadsBackTheSameMoment) {
    // Midnight, a value with microseconds and one in UTC. The last has 1000 microseconds, which is
    // a whole millisecond and is written with three digits, as .001.
    for (const DateTime& dt :
         {at(2025, 3, 15), DateTime{2025, 3, 15, 14, 3, 27, 123456}, DateTime{1999, 12, 31, 23, 59, 59, 1000, true}}) {
        const auto back = parseIso(toIso(dt));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, dt) << str(dt);
    }
    EXPECT_EQ(str(at(2025, 3, 15)), "2025-03-15T00:00:00.000");
    EXPECT_EQ(formatDate(at(2025, 3, 5)), u"05.03.2025"_s);
    EXPECT_EQ(formatDateTime(at(2025, 3, 5, 9, 7)), u"05.03.2025 09:07"_s);
    EXPECT_EQ(fileDate(at(2025, 3, 5)), u"2025-03-05"_s);
}

TEST(RecordJson, WritesKeysInOrder) {
    ControlItem i = item(at(2025, 3, 15), 12);
    i.kind = u"medosmotr"_s;
    i.title = u"Медосмотр"_s;
    i.files = QStringList{u"скан.pdf"_s};
    // The order of the keys is part of the format, so texts are compared whole. An empty note is
    // still written, and Cyrillic goes out as UTF-8, not as escapes.
    EXPECT_EQ(toJsonText(i), "{\"id\":\"i\",\"employeeId\":\"e\",\"kind\":\"medosmotr\",\"title\":\"Медосмотр\","
                             "\"passedAt\":\"2025-03-15T00:00:00.000\",\"periodMonths\":12,\"note\":\"\","
                             "\"files\":[\"скан.pdf\"]}");
    EXPECT_EQ(toJsonText(Employee{u"a"_s, u"Иванов"_s, u"Слесарь"_s, u"3.1"_s}),
              "{\"id\":\"a\",\"name\":\"Иванов\",\"position\":\"Слесарь\",\"workClass\":\"3.1\"}");
    EXPECT_EQ(toJsonText(ChangeRecord{u"i"_s, u"e"_s, DateTime{2025, 3, 15, 14, 3, 27, 123456}, u"x"_s}),
              "{\"itemId\":\"i\",\"employeeId\":\"e\",\"at\":\"2025-03-15T14:03:27.123456\",\"text\":\"x\"}");
}

TEST(RecordJson, ReadsDefaultsAndRefusesWrongTypes) {
    const DateTime now = at(2026, 12, 15, 10, 30);
    // Each key shows another way to a default: the kind is absent, the period is null, and the
    // passing date is a string in no accepted form, which reads as now. The unknown key is passed
    // over.
    const ControlItem i = json::readItem(parse(R"({"id":"i","employeeId":"e","passedAt":"15.03.2025",
                                                  "periodMonths":null,"ignored":[1]})"),
                                         now);
    EXPECT_EQ(i.kind, u"custom"_s);
    EXPECT_EQ(i.passedAt, now);
    EXPECT_EQ(i.periodMonths, 0);
    EXPECT_TRUE(i.files.isEmpty());
    // Due dates stay within four-digit years, which calendars and spreadsheets can carry: absurd periods are capped
    // to that, and a passing date outside them reads as unreadable.
    const struct {
        const char* text;
        DateTime passed;
        DateTime due;
    } capped[] = {
        {R"({"id":"i","employeeId":"e","passedAt":"2025-03-15T00:00:00.000","periodMonths":99999999999})",
         at(2025, 3, 15), at(9999, 12, 15)},
        {R"({"id":"i","employeeId":"e","passedAt":"9998-12-31T00:00:00.000","periodMonths":120000})", at(9998, 12, 31),
         at(9999, 12, 31)},
        {R"({"id":"i","employeeId":"e","passedAt":"9999-01-31T00:00:00.000","periodMonths":1})", at(9999, 1, 31),
         at(9999, 2, 28)},
        {R"({"id":"i","employeeId":"e","passedAt":"+012025-03-15T00:00:00.000","periodMonths":12})", now,
         addMonths(now, 12)},
        {R"({"id":"i","employeeId":"e","passedAt":"-000001-03-15T00:00:00.000","periodMonths":12})", now,
         addMonths(now, 12)},
    };
    // The first period does not fit 32 bits, so it has to be limited before it is narrowed. The
    // limit is the last month of 9999 with the day kept: from 15 March 2025 it gives 15 December
    // 9999, and from 31 December 9998 it leaves 12 months. The period of one month is within the
    // limit and follows the ordinary month-end rule. Passing dates in year 12025 or before year 0
    // become now, and the due date is counted from there.
    for (const auto& c : capped) {
        const ControlItem read = json::readItem(parse(c.text), now);
        EXPECT_EQ(read.passedAt, c.passed) << c.text;
        EXPECT_EQ(read.dueAt(), c.due) << c.text;
    }

    // Null or a missing key is allowed for the optional fields but not for the two ids. A value of
    // another type is refused everywhere, even where it could be converted: 12.0 and 1e1 are whole
    // numbers but not written as integers. A passing date given as a number is refused too, while
    // an unreadable string is not.
    const char* refused[] = {
        R"({"employeeId":"e"})",
        R"({"id":"i"})",
        R"({"id":"i","employeeId":null})",
        R"({"id":"i","employeeId":"e","periodMonths":"12"})",
        R"({"id":"i","employeeId":"e","periodMonths":12.0})",
        R"({"id":"i","employeeId":"e","periodMonths":1e1})",
        R"({"id":"i","employeeId":"e","files":"a.pdf"})",
        R"({"id":"i","employeeId":"e","files":["a.pdf",1]})",
        R"({"id":"i","employeeId":"e","title":5})",
        R"({"id":"i","employeeId":"e","passedAt":20250315})",
        R"([])",
    };
    for (const char* text : refused)
        EXPECT_THROW(json::readItem(parse(text), now), FormatError) << text;
    EXPECT_THROW(json::readEmployee(parse(R"({"id":"a","name":["x"]})")), FormatError);
    const Employee e = json::readEmployee(parse(R"({"id":"a","name":null})"));
    EXPECT_TRUE(e.name.isEmpty() && e.workClass.isEmpty());
    // A change record has no required keys: an empty object gives empty ids and the current
    // moment.
    const ChangeRecord c = json::readChange(parse(R"({})"), now);
    EXPECT_TRUE(c.itemId.isEmpty());
    EXPECT_EQ(c.at, now);
}

// Reading a whole store through a pool: a note given to many requirements is one text in memory, yet each
// requirement reads back its own note whatever else has been read in between; a repeated or null key reads as the
// first of them.
TEST(RecordJson, PooledNotesShareOneCopyAndStayApart) {
    const DateTime now = at(2026, 12, 15);
    json::TextPool pool;
    const auto read = [&](const QString& note) {
        // The note is put into the JSON as it is, so the texts used here must not hold quotes or
        // backslashes.
        QString doc = uR"({"id":"i","employeeId":"e","note":")"_s + note + u"\"}"_s;
        return json::readItem(parse(doc.toUtf8().constData()), now, &pool);
    };
    const ControlItem first = read(u"Направление выдано, клиника «Здоровье»"_s);
    // Besides filling the pool, each note is checked as it is read: an entry taken for another
    // text would return the wrong note.
    for (int n = 0; n < 500; ++n) // more distinct notes than the pool remembers
        ASSERT_EQ(read(u"Удостоверение № %1"_s.arg(n)).note, u"Удостоверение № %1"_s.arg(n));
    const ControlItem again = read(u"Направление выдано, клиника «Здоровье»"_s);
    const ControlItem third = read(u"Направление выдано, клиника «Здоровье»"_s);
    EXPECT_EQ(again.note, first.note);
    // Equal addresses mean one shared text. The first reading is compared by content only, since
    // the pool may have dropped its entry in the loop. constData() is used because it does not
    // make a copy of shared data.
    EXPECT_EQ(again.note.constData(), third.note.constData());

    // The null comes first and wins, so the later "x" is not used.
    EXPECT_TRUE(json::readItem(parse(R"({"id":"i","employeeId":"e","note":null,"note":"x"})"), now, &pool)
                    .note.isEmpty());
    EXPECT_EQ(json::readItem(parse(R"({"id":"i","employeeId":"e","title":"a","title":"b"})"), now, &pool).title,
              u"a"_s);
    // The same rule for a required key: the first id is null, and the valid one after it does not
    // save the record.
    EXPECT_THROW(json::readItem(parse(R"({"id":null,"id":"i","employeeId":"e"})"), now, &pool), FormatError);
}

// An id never starts with "-": the command line takes ids as words, and would read such a one as an option
// (one id in 64 did, and `tolvik employee set` or `session add --passed` could not name that person).
TEST(NewId, TwelveUrlSafeCharactersNotStartingAsAnOption) {
    std::set<QString> seen;
    for (int n = 0; n < 2000; ++n) {
        const QString id = newId();
        ASSERT_EQ(id.size(), 12);
        ASSERT_FALSE(id.startsWith(u'-')) << id.toStdString();
        // isLetterOrNumber() accepts letters of any script, so the limit of 128 is what keeps the
        // id to ASCII.
        for (QChar c : id)
            ASSERT_TRUE((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_') << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Text, TrimNormaliseAndOrder) {
    EXPECT_EQ(trimmed(u"\uFEFF\u00A0 Иванов\u3000\t\n"), u"Иванов"_s);
    EXPECT_EQ(trimmed(u"\u2003\u2029"), QString());
    // A run of mixed blanks inside the name, here a space, a no-break space and another space,
    // becomes one space, and the ends are trimmed.
    EXPECT_EQ(normalizedName(u"  ИВАНОВ \u00A0 Иван\tИванович "), u"иванов иван иванович"_s);
    // Lowering the case does not fold letters: ё is not turned into е, nor ß into ss.
    EXPECT_EQ(lowerCased(u"ЁЛКА Straße"), u"ёлка straße"_s);
    EXPECT_TRUE(nameLess(u"Яковлев"_s, u"ёжиков"_s)); // code units: Я (U+042F) before ё (U+0451)
    // Capitals come before small letters for the same reason: Z is U+005A and a is U+0061.
    EXPECT_TRUE(nameLess(u"Zeta"_s, u"alpha"_s));
}

TEST(Calendar, DayNumbersAgreeWithQtAcrossCenturies) {
    // Every day from 1600 to 2400 (leap centuries included), against Qt's own calendar.
    for (QDate q(1600, 1, 1); q.year() < 2400; q = q.addDays(1)) {
        const DateTime dt = DateTime::fromDate(q);
        // 2440588 is the Julian day of 1 January 1970, so that date has the day number 0.
        ASSERT_EQ(dayNumber(dt), q.toJulianDay() - 2440588) << q.toString(Qt::ISODate).toStdString();
        // Passing each date through the month arithmetic with nothing added must give the same day
        // back.
        ASSERT_EQ(addMonths(dt, 0), dt);
    }
    // Tried apart from the loop because QDate has no year 0.
    EXPECT_EQ(str(addMonths(at(0, 2, 29), 12)), "0001-02-28T00:00:00.000"); // year 0 is a leap year
    EXPECT_EQ(str(addMonths(at(2100, 1, 29), 1)), "2100-02-28T00:00:00.000");
    EXPECT_EQ(str(addMonths(at(2000, 1, 29), 1)), "2000-02-29T00:00:00.000");
}
