#pragma once

#include "domain/rules.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvik {

// A moment kept as plain calendar and clock fields. Local time unless `utc` is set, which only values read
// from a text with a zone designator are; those stay in universal time and are written back with "Z".
// Building a zoned QDateTime is expensive, so it happens only where a time zone really matters.
// Sixteen bytes: there is one in every requirement and up to three in every person.
struct DateTime {
    int year = 1970;
    quint8 month = 1; // 1..12
    quint8 day = 1;   // 1..31
    quint8 hour = 0;
    quint8 minute = 0;
    quint8 second = 0;
    bool utc = false;
    int micro = 0; // microseconds within the second, 0..999999

    constexpr DateTime() = default;
    // The fields in the order people write them; each must lie in its range.
    constexpr DateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0, bool u = false)
        : year(y), month(quint8(mo)), day(quint8(d)), hour(quint8(h)), minute(quint8(mi)), second(quint8(s)), utc(u),
          micro(us) {}

    static DateTime localDate(int y, int m, int d) { return DateTime{y, m, d}; }
    static DateTime fromDate(QDate d) { return DateTime{d.year(), d.month(), d.day()}; }
    static DateTime fromLocal(const QDateTime& dt); // fields of dt in local time
    static DateTime currentLocal();

    QDate date() const { return QDate(year, month, day); } // for display; QDate has no year 0
    QDateTime toQDateTime() const;                         // local or UTC according to `utc`
    DateTime atMidnight() const { return DateTime{year, month, day, 0, 0, 0, 0, utc}; }

    // Field-wise order (the time base before the microseconds): meaningful between values of the same time base.
    auto operator<=>(const DateTime&) const = default;
};
static_assert(sizeof(DateTime) == 16);

// The clock every part of the program asks for "now"; tests replace it.
using Clock = std::function<DateTime()>;

// ISO 8601 text as the stored document and backups carry it; see models.cpp for the grammar.
std::optional<DateTime> parseIso(QStringView text);
std::optional<DateTime> parseIso(const char* utf8, size_t length);
QString toIso(const DateTime& dt);
// Appends the ISO text to `out` without any allocation of its own; returns the number of bytes written.
size_t writeIso(const DateTime& dt, char out[40]);

// Date patterns shown to people and used in file names.
QString formatDate(const DateTime& dt);     // dd.MM.yyyy
QString formatDateTime(const DateTime& dt); // dd.MM.yyyy HH:mm
QString fileDate(const DateTime& dt);       // yyyy-MM-dd

enum class DueStatus { overdue, soon, ok };

struct Preset {
    QString kind;
    QString title;
    int defaultMonths;
    QString hint;
};

// The fixed catalogue of requirement kinds, in order; the last entry, "custom", is the fallback.
const std::vector<Preset>& presets();
const Preset& presetByKind(QStringView kind);

// Periods beyond this (about 10,000 years) are capped when read, so date arithmetic stays in range.
inline constexpr int kMaxPeriodMonths = 120000;

// Local midnight of the date `months` calendar months away, the day clamped to the target month's end.
DateTime addMonths(const DateTime& date, int months);

// Due dates stay within four-digit years, the most that calendars, spreadsheets and the reports can carry:
// the longest period up to `months` whose due date from `passed` (a date of years 1 to 9999) falls in year 9999
// at the latest. Periods of 0 and less, which have no due date, are returned as they are.
int periodWithinCalendar(const DateTime& passed, int months);

struct Employee {
    QString id;
    QString name;
    QString position;
    QString workClass;
    // The rest is optional: each is stored only when it holds a value, so a record without them reads and writes
    // as it always has. Dates keep the calendar day alone. (The braces let `Employee{id, name, ...}` name the first
    // fields only without a warning.)
    QString surname{}; // the parts of the name as corrected by hand; all empty when the full name splits right
    QString firstName{};
    QString patronymic{};
    QString department{};
    QString personnelNumber{};
    QString snils{}; // 11 digits without separators
    std::optional<DateTime> birthDate{};
    QString sex{}; // "м", "ж" or empty
    std::optional<DateTime> hireDate{};
    // Set: dismissed from that day on, then kept in the archive with all requirements. A day still to come leaves
    // the person at work until it comes.
    std::optional<DateTime> dismissalDate{};
    // The harmful factors and kinds of work by the items of the medical-examination order's appendix, as typed:
    // «4.2.5, 11.1». The referrals and the list for the clinic carry them.
    QString harmfulFactors{};
    // Height and sizes for protective equipment, as entered: «182», «52-54», «42», «57», «2», «9».
    QString height{};
    QString clothingSize{};
    QString shoeSize{};
    QString headSize{};
    QString respiratorSize{};
    QString gloveSize{};

    QString workClassLabel() const;
    // Whether the dismissal day has come by `today`.
    bool dismissed(const DateTime& today) const;
    bool operator==(const Employee&) const = default;
};

enum class CommissionRole { member, chair };

// A standing member of the organisation's commission, who signs its protocols.
struct CommissionMember {
    QString name;
    QString position{};
    CommissionRole role = CommissionRole::member;

    bool operator==(const CommissionMember&) const = default;
};

// «председатель» or «член».
QString commissionRoleTitle(CommissionRole role);

// The organisation, as its documents name it.
struct Organisation {
    QString name;
    QString inn{}; // 10 or 12 digits
    QString kpp{};
    QString address{};
    QString safetyOfficerName{}; // the person responsible for labour protection
    QString safetyOfficerPosition{};
    std::vector<CommissionMember> commission{};
    // What a referral to a medical examination says of the employer, and the clinic it goes to.
    QString email{};
    QString phone{};
    QString okved{}; // the main kind of activity, «47.11»
    QString clinicName{};
    QString clinicAddress{};
    QString clinicOgrn{};
    // The organisation's own periods where it departs from the catalogue of rules (kind → months).
    OrgPeriods periods{};

    bool operator==(const Organisation&) const = default;
};

struct ControlItem {
    QString id;
    QString employeeId;
    QString kind = QStringLiteral("custom");
    // The training programme (a key of trainingPrograms()) a training requirement is for; empty for all others.
    QString program;
    QString title;
    DateTime passedAt;
    int periodMonths = 0;
    QString note;
    QStringList files;
    // Which part of the program keeps the requirement's dates, when one does: kPpeSource for the one the protective
    // equipment records drive. Empty for every requirement people keep themselves.
    QString source{};

    std::optional<DateTime> dueAt() const;
    std::optional<int> daysLeft(const DateTime& now) const;
    DueStatus status(const DateTime& now) const;
};

struct ChangeRecord {
    QString itemId;
    QString employeeId;
    DateTime at;
    QString text;
};

// Records as the store hands them out: shared and read-only; a change goes through a store operation.
using EmployeePtr = std::shared_ptr<const Employee>;
using ItemPtr = std::shared_ptr<const ControlItem>;

// A requirement with the person it belongs to (null when no employee has its employeeId), for going through all
// of them; the pointers are valid while the records they point to are held.
struct DueRow {
    const ControlItem* item;
    const Employee* person;
};

// Whole days from the date of `now` to the date of `due`, both taken as local midnights; where the local
// clock shifts in between, the span is shorter or longer than whole days and truncates toward zero.
int daysBetween(const DateTime& now, const DateTime& due);

// Days since 1 January 1970 of the date fields (the time of day is ignored): for ordering and grouping by date.
qint64 dayNumber(const DateTime& dt);

// Local offsets are cached per day for speed; call this when the system's time zone has changed.
void clearTimeZoneCache();

DueStatus statusForDays(std::optional<int> daysLeft);
// Status words of the journal and the list: "просрочено", "скоро", "в порядке".
const QString& statusText(DueStatus status);

// The word for a requirement without a period, and so without a due date: «бессрочно».
const QString& noPeriodText();
QString periodLabel(int months);
QString workClassTitle(QStringView workClass);

// The Russian plural form for n: one (1, 21), few (2-4, 22-24), many (0, 5-20, 25...).
const QString& pluralForm(long long n, const QString& one, const QString& few, const QString& many);

// 12 characters of URL-safe base64 drawn from the system's secure random source, never starting with "-".
QString newId();

} // namespace tolvik
