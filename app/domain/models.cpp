/*
 * Turns date text into calendar values and back, works out when a periodic control falls due, and
 * words the results in Russian. Calendar work goes through day numbers counted from 1970-01-01:
 * the parser normalises its input by converting to such a number and back, and comparisons
 * subtract two of them. A control's status comes from a chain in which dueAt adds the period,
 * daysLeft counts the days to that date and statusForDays picks the case. A period of zero or less
 * means there is no due date. The local time offsets needed for counting days are cached per
 * thread.
 */
#include "domain/models.h"

#include "domain/rules.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
constexpr qint64 kEpochJulianDay = 2'440'588; // 1970-01-01
// The same range as the stored document's original readers accept: 100,000,000 days either side of 1970.
constexpr qint64 kMaxDaysFromEpoch = 100'000'000;

// Rounds toward negative infinity where plain division rounds toward zero, so dates before 1970
// and negative times fall in the right unit: -1 by 12 gives -1 here, and floorMod then gives 11.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
qint64 floorMod(qint64 a, qint64 b) {
    return a - floorDiv(a, b) * b;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar with a year 0, as ISO 8601 counts years.
// Months outside 1..12 roll into neighbouring years, days outside the month into neighbouring months.
qint64 dayNumberOf(qint64 year, qint64 month, qint64 day) {
    // The year is counted from March, which puts the leap day last and lets one formula give the
    // day of the year for each month. January and February therefore belong to the year before.
    // For 1970-01-01 that is year 1969, day 306, in era 4 of 400 years: 4 * 146097 + 135080 =
    // 719468, and subtracting the same constant gives day 0.
    const qint64 m0 = month - 1;
    qint64 y = year + floorDiv(m0, 12);
    const qint64 m = floorMod(m0, 12) + 1;
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + day - 1;
}

// Inverse of dayNumberOf, through the same March-based year. Day 0 becomes 719468, so year 1969,
// day 306, and mp = 10; values of mp from 10 up are January and February, which is why the year is
// raised by one again to 1970.
DateTime fromDayNumber(qint64 days) {
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return DateTime{int(yoe + era * 400 + (month <= 2)), month, day};
}

// The month must be within 1..12, since it indexes the table directly; addMonths ensures this with
// floorMod.
int daysInMonth(qint64 year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[month - 1];
}

// Expects microsOfDay already reduced to a single day, from 0 up to but not including
// kMicrosPerDay; parseRest carries any excess into the day number first.
DateTime fromMicros(qint64 days, qint64 microsOfDay, bool utc) {
    DateTime r = fromDayNumber(days);
    r.hour = int(microsOfDay / 3'600'000'000LL);
    r.minute = int(microsOfDay / 60'000'000LL % 60);
    r.second = int(microsOfDay / 1'000'000 % 60);
    r.micro = int(microsOfDay % 1'000'000);
    r.utc = utc;
    return r;
}

// A tiny cursor over ASCII text; every reader of dates works on UTF-8 or Latin-1 bytes.
struct Cursor {
    const char* p;
    const char* end;
    bool atEnd() const { return p == end; }
    bool peek(char c) const { return p != end && *p == c; }
    bool digitAt(qsizetype i) const { return end - p > i && p[i] >= '0' && p[i] <= '9'; }
    bool take(char c) {
        if (!peek(c))
            return false;
        ++p;
        return true;
    }
    // Exactly n digits, or nothing consumed.
    bool digits(int n, qint64& out) {
        for (int i = 0; i < n; ++i)
            if (!digitAt(i))
                return false;
        // Written only once n digits are known to be there, so a failed read leaves the caller's
        // value, such as a zero default, untouched.
        out = 0;
        for (int i = 0; i < n; ++i)
            out = out * 10 + (*p++ - '0');
        return true;
    }
};

// Everything after the year: -?MM-?DD, then optionally [T ]hh[[:]mm[[:]ss[[.,]fraction]]] and a zone.
std::optional<DateTime> parseRest(qint64 year, Cursor c) {
    // The cursor is a copy, so a failed attempt leaves parseIso free to try a shorter year. Fields
    // are checked for their digit count, not their range: 2024-02-30 is accepted and rolls over to
    // 2024-03-01, and hour 25 becomes 01:00 of the next day.
    qint64 month = 0, day = 0;
    c.take('-');
    if (!c.digits(2, month))
        return std::nullopt;
    c.take('-');
    if (!c.digits(2, day))
        return std::nullopt;
    qint64 hour = 0, minute = 0, second = 0, micro = 0, offsetMinutes = 0;
    bool zoned = false;
    if (!c.atEnd()) {
        if (!c.take('T') && !c.take(' '))
            return std::nullopt;
        if (!c.digits(2, hour))
            return std::nullopt;
        // Remembers the place before an optional colon. If no digits follow, the colon is given
        // back and the end check below rejects the text, so "T10:" fails while "T10" is read.
        Cursor save = c;
        c.take(':');
        if (c.digits(2, minute)) {
            save = c;
            c.take(':');
            if (c.digits(2, second)) {
                if ((c.peek('.') || c.peek(',')) && c.digitAt(1)) {
                    ++c.p;
                    // Six digits make microseconds; further digits are dropped.
                    int n = 0;
                    while (c.digitAt(0)) {
                        if (n < 6)
                            micro = micro * 10 + (*c.p - '0');
                        ++n, ++c.p;
                    }
                    for (; n < 6; ++n)
                        micro *= 10;
                }
            } else {
                c = save;
            }
        } else {
            c = save;
        }
        // The space before a zone is consumed only together with the zone; a trailing space alone
        // stays unread and fails the end check.
        Cursor z = c;
        z.take(' ');
        if (z.take('Z') || z.take('z')) {
            zoned = true;
            c = z;
        } else if (z.peek('+') || z.peek('-')) {
            const int sign = *z.p++ == '-' ? -1 : 1;
            qint64 oh = 0, om = 0;
            if (!z.digits(2, oh))
                return std::nullopt;
            // Offset minutes are optional: "+03", "+0300" and "+03:00" all give 180, while a colon
            // without digits after it is left over and rejected.
            Cursor m = z;
            m.take(':');
            if (m.digits(2, om))
                z = m;
            zoned = true;
            offsetMinutes = sign * (oh * 60 + om);
            c = z;
        }
    }
    if (!c.atEnd())
        return std::nullopt;

    if (std::abs(year) > 1'000'000)
        return std::nullopt;
    qint64 jd = dayNumberOf(year, month, day);
    // Slightly wider than the real limit, because the time and offset applied below can still move
    // the day back into range. The exact check follows that step.
    if (std::abs(jd) > kMaxDaysFromEpoch + 2)
        return std::nullopt;
    // Subtracting the offset gives UTC, and the floor functions carry into the day: 01:00+03:00 is
    // minus two hours, which becomes 22:00 of the previous day.
    qint64 micros = (((hour * 60 + minute) * 60 + second) * 1'000'000) + micro - offsetMinutes * 60'000'000;
    jd += floorDiv(micros, kMicrosPerDay);
    micros = floorMod(micros, kMicrosPerDay);
    if (std::abs(jd) > kMaxDaysFromEpoch)
        return std::nullopt;
    return fromMicros(jd, micros, zoned);
}

void put2(char*& p, int v) {
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
}

// Each thread has its own map, so no locking is needed.
std::unordered_map<qint64, int>& offsetCache() {
    thread_local std::unordered_map<qint64, int> cache;
    return cache;
}

// Offset of local time from UTC, in seconds, at local midnight of the given day.
int localOffsetAtMidnight(qint64 days) {
    auto& cache = offsetCache();
    if (auto it = cache.find(days); it != cache.end())
        return it->second;
    const QDateTime midnight(QDate::fromJulianDay(days + kEpochJulianDay), QTime(0, 0), Qt::LocalTime);
    const int offset = midnight.offsetFromUtc();
    // Bounds the memory used; the entries can be computed again, so dropping them costs only time.
    if (cache.size() > 100'000)
        cache.clear();
    cache.emplace(days, offset);
    return offset;
}

} // namespace

DateTime DateTime::fromLocal(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // QTime holds milliseconds, so the last three digits of micro are zero here; toQDateTime
    // likewise drops anything finer than a millisecond.
    return DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec() * 1000, false};
}

DateTime DateTime::currentLocal() {
    return fromLocal(QDateTime::currentDateTime());
}

QDateTime DateTime::toQDateTime() const {
    return QDateTime(date(), QTime(hour, minute, second, micro / 1000), utc ? Qt::UTC : Qt::LocalTime);
}

std::optional<DateTime> parseIso(const char* s, size_t length) {
    Cursor c{s, s + length};
    int sign = 1;
    if (c.take('-'))
        sign = -1;
    else
        c.take('+');
    // The year takes as many of its 4..6 digits as leave a readable rest, the longest first.
    for (int n = 6; n >= 4; --n) {
        Cursor y = c;
        qint64 year = 0;
        if (!y.digits(n, year))
            continue;
        if (auto r = parseRest(sign * year, y))
            return r;
    }
    return std::nullopt;
}

std::optional<DateTime> parseIso(QStringView text) {
    const QByteArray latin = text.toLatin1(); // non-Latin-1 characters become '?', which no date contains
    return parseIso(latin.constData(), size_t(latin.size()));
}

// Returns the length and adds no terminator, so callers must use that length. The longest result
// is 30 characters: a signed six-digit year, microseconds and the Z.
size_t writeIso(const DateTime& dt, char out[40]) {
    char* p = out;
    if (dt.year >= -9999 && dt.year <= 9999) {
        p += std::snprintf(p, 8, dt.year < 0 ? "-%04d" : "%04d", std::abs(dt.year));
    } else {
        // A year outside four digits gets a sign and six digits, the longest form parseIso tries.
        // The limits given to snprintf include its terminating zero, which the next character
        // overwrites.
        p += std::snprintf(p, 9, "%c%06d", dt.year < 0 ? '-' : '+', std::min(std::abs(dt.year), 999999));
    }
    *p++ = '-', put2(p, dt.month), *p++ = '-', put2(p, dt.day);
    *p++ = 'T', put2(p, dt.hour), *p++ = ':', put2(p, dt.minute), *p++ = ':', put2(p, dt.second);
    *p++ = '.';
    const int ms = dt.micro / 1000, us = dt.micro % 1000;
    *p++ = char('0' + ms / 100), put2(p, ms % 100);
    // Microseconds are added only when not zero: micro 1000 is written as .001 and micro 1500 as
    // .001500.
    if (us != 0)
        *p++ = char('0' + us / 100), put2(p, us % 100);
    if (dt.utc)
        *p++ = 'Z';
    return size_t(p - out);
}

QString toIso(const DateTime& dt) {
    char buf[40];
    return QString::fromLatin1(buf, qsizetype(writeIso(dt, buf)));
}

QString formatDate(const DateTime& dt) {
    return QString::asprintf("%02d.%02d.%04d", dt.day, dt.month, dt.year);
}

QString formatDateTime(const DateTime& dt) {
    return QString::asprintf("%02d.%02d.%04d %02d:%02d", dt.day, dt.month, dt.year, dt.hour, dt.minute);
}

QString fileDate(const DateTime& dt) {
    return QString::asprintf("%04d-%02d-%02d", dt.year, dt.month, dt.day);
}

namespace {

// The kinds with the period and the note of the catalogue's entry in force today.
std::vector<Preset> makePresets(QDate today) {
    std::vector<Preset> list;
    for (const KnownKind& k : knownKinds()) {
        // A kind without a rule entry gets a period of 0 and an empty note, so a control made with
        // that period has no due date.
        const RuleEntry* e = nearestRule(k.kind, today);
        list.push_back(Preset{k.kind.toString(), k.title.toString(), e ? e->months : 0, e ? e->note : QString()});
    }
    return list;
}

} // namespace

const std::vector<Preset>& presets() {
    static RulesTable<std::vector<Preset>> table(makePresets);
    return table.get();
}

const Preset& presetByKind(QStringView kind) {
    const auto& list = presets();
    for (const Preset& p : list)
        if (p.kind == kind)
            return p;
    // An unknown kind falls back to the last preset, so the order of knownKinds() matters and the
    // list must not be empty.
    return list.back();
}

DateTime addMonths(const DateTime& date, int months) {
    const qint64 total = qint64(date.month) - 1 + months;
    const int year = int(date.year + floorDiv(total, 12));
    const int month = int(floorMod(total, 12)) + 1;
    // A day the target month lacks is cut to its last day: 31 January 2024 plus one month is 29
    // February 2024.
    return DateTime::localDate(year, month, std::min(int(date.day), daysInMonth(year, month)));
}

// Shortens a period so that its due date stays within December 9999: from October 9999 a period of
// 12 becomes 2. If no month is left the result is 0, which dueAt treats as no due date.
int periodWithinCalendar(const DateTime& passed, int months) {
    // Must come before the clamp, whose upper bound may not lie below its lower bound of 0.
    if (months <= 0)
        return months;
    const qint64 room = (9999 - qint64(passed.year)) * 12 + (12 - passed.month);
    return int(std::clamp<qint64>(room, 0, months));
}

qint64 dayNumber(const DateTime& dt) {
    return dayNumberOf(dt.year, dt.month, dt.day);
}

void clearTimeZoneCache() {
    // Empties the cache of the calling thread only; offsets kept by other threads stay as they
    // are.
    offsetCache().clear();
}

// Times of day are ignored: the span runs from one local midnight to the other and is negative
// once the due day has passed.
int daysBetween(const DateTime& now, const DateTime& due) {
    const qint64 today = dayNumber(now);
    const qint64 target = dayNumber(due);
    if (today == target)
        return 0;
    // Real elapsed seconds, so a change of offset between the two days counts. If local time moves
    // one hour forward in between, 30 calendar days last 29 days and 23 hours, and the result is
    // 29.
    const qint64 spanSeconds =
        (target - today) * 86'400 - (localOffsetAtMidnight(target) - localOffsetAtMidnight(today));
    return int(spanSeconds / 86'400); // C++ division truncates toward zero
}

std::optional<DateTime> ControlItem::dueAt() const {
    if (periodMonths <= 0)
        return std::nullopt;
    return addMonths(passedAt, periodMonths);
}

std::optional<int> ControlItem::daysLeft(const DateTime& now) const {
    const auto due = dueAt();
    if (!due)
        return std::nullopt;
    return daysBetween(now, *due);
}

// Without a due date the status is ok. The due day itself, at 0 days, is still soon, as is day 30;
// day 31 is ok and -1 is overdue.
DueStatus statusForDays(std::optional<int> days) {
    if (!days)
        return DueStatus::ok;
    if (*days < 0)
        return DueStatus::overdue;
    return *days <= 30 ? DueStatus::soon : DueStatus::ok;
}

DueStatus ControlItem::status(const DateTime& now) const {
    return statusForDays(daysLeft(now));
}

// Returns a reference to one of its arguments, so they must outlive the use of the result. The
// teens are tested first because their last digit would mislead: 11 and 112 take many, while 21
// takes one and 22 takes few.
const QString& pluralForm(long long n, const QString& one, const QString& few, const QString& many) {
    const long long a = n < 0 ? -n : n;
    const long long m100 = a % 100, m10 = a % 10;
    if (m100 >= 11 && m100 <= 14)
        return many;
    if (m10 == 1)
        return one;
    if (m10 >= 2 && m10 <= 4)
        return few;
    return many;
}

const QString& noPeriodText() {
    static const QString text = u"бессрочно"_s;
    return text;
}

QString periodLabel(int months) {
    static const QString month1 = u"месяц"_s, month2 = u"месяца"_s, month5 = u"месяцев"_s;
    static const QString year1 = u"год"_s, year2 = u"года"_s, year5 = u"лет"_s;
    if (months < 1)
        return noPeriodText();
    // Only whole years are worded as years: 24 gives "2 года", while 18 stays "18 месяцев".
    if (months % 12 != 0)
        return QString::number(months) + QLatin1Char(' ') + pluralForm(months, month1, month2, month5);
    const int years = months / 12;
    return QString::number(years) + QLatin1Char(' ') + pluralForm(years, year1, year2, year5);
}

QString workClassTitle(QStringView workClass) {
    static const std::pair<const char16_t*, const char16_t*> titles[] = {
        {u"1", u"1 — оптимальные"},
        {u"2", u"2 — допустимые"},
        {u"3.1", u"3.1 — вредные, первой степени"},
        {u"3.2", u"3.2 — вредные, второй степени"},
        {u"3.3", u"3.3 — вредные, третьей степени"},
        {u"3.4", u"3.4 — вредные, четвёртой степени"},
        {u"4", u"4 — опасные"},
    };
    for (const auto& [key, title] : titles)
        if (workClass == QStringView(key))
            return QString::fromUtf16(title);
    return u"не указан / не проводилась"_s;
}

QString commissionRoleTitle(CommissionRole role) {
    return role == CommissionRole::chair ? u"председатель"_s : u"член"_s;
}

bool Employee::dismissed(const DateTime& today) const {
    // The dismissal day itself already counts as dismissed; a later date leaves the employee
    // active until then.
    return dismissalDate && dayNumber(*dismissalDate) <= dayNumber(today);
}

QString Employee::workClassLabel() const {
    if (workClass.isEmpty())
        return u"не указан"_s;
    if (workClass == u"3.1" || workClass == u"3.2" || workClass == u"3.3" || workClass == u"3.4")
        return u"вредный "_s + workClass;
    if (workClass == u"4")
        return u"опасный 4"_s;
    if (workClass == u"1" || workClass == u"2")
        return u"допустимый "_s + workClass;
    // A class not matched above is shown as stored.
    return workClass;
}

QString newId() {
    // Twelve URL-safe characters, never a leading "-": the command line takes ids as words and would read such an
    // id as an option.
    for (;;) {
        std::array<quint32, 3> words{};
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        // Nine of the twelve random bytes are used, because nine bytes encode to exactly twelve
        // Base64 characters with no padding.
        const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 9);
        const QByteArray text = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (!text.startsWith('-'))
            return QString::fromLatin1(text);
    }
}

const QString& statusText(DueStatus status) {
    static const QString overdue = u"просрочено"_s, soon = u"скоро"_s, ok = u"в порядке"_s;
    switch (status) {
    case DueStatus::overdue:
        return overdue;
    case DueStatus::soon:
        return soon;
    case DueStatus::ok:
        break;
    }
    // Placed after the switch so that a value outside the enumerators also returns a valid
    // reference.
    return ok;
}

} // namespace tolvik
