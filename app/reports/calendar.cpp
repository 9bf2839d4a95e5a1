/*
 * Builds an iCalendar text with one all-day event, carrying three reminders, for each item that
 * has a due date and a known employee. build assembles the text line by line: values with free
 * text go through _esc first, and the whole line is then folded, so the escapes count towards its
 * length. bytes encodes the result as UTF-8, and exportFile passes that on under the calendar's
 * file name and MIME type.
 */
#include "reports/calendar.h"

#include "core/store.h"
#include "reports/save_io.h"

#include <QDateTime>
#include <QHash>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// A continuation holds 69 characters plus its leading space, so each folded line comes to at most
// 70, the line break not counted.
constexpr qsizetype kFirstLine = 70;
constexpr qsizetype kNextLine = 69; // after the leading space of a continuation

// Length in characters (code points), not UTF-16 units.
qsizetype characters(QStringView s) {
    // A character outside the basic plane takes two units, high and low surrogate; taking off the
    // low ones leaves one per character.
    qsizetype n = s.size();
    for (QChar c : s)
        if (c.isLowSurrogate())
            --n;
    return n;
}

// Index after `count` characters from `from`, never between the halves of a surrogate pair.
qsizetype advance(QStringView s, qsizetype from, qsizetype count) {
    qsizetype i = from;
    // Stops at the end of the text even when fewer than `count` characters remain, so the result
    // is a valid end index.
    while (count-- > 0 && i < s.size())
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return i;
}

} // namespace

QString CalendarExport::_date(QDate date) {
    return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

QString CalendarExport::_stamp(const DateTime& time) {
    // The date is read after the conversion, because it can change with it: 01:30 on 2 March at
    // UTC+3 becomes 20260301T223000Z.
    const QDateTime utc = time.toQDateTime().toUTC();
    const QTime t = utc.time();
    return _date(utc.date()) + QString::asprintf("T%02d%02d%02dZ", t.hour(), t.minute(), t.second());
}

// Works in a single pass, so the backslashes it adds are not escaped again. A CR LF pair becomes
// one "\n" escape; `++i` skips its second half.
QString CalendarExport::_esc(QStringView text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            out += u"\\\\";
        else if (c == u';')
            out += u"\\;";
        else if (c == u',')
            out += u"\\,";
        else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            out += u"\\n", ++i;
        else if (c == u'\n')
            out += u"\\n";
        else
            out += c;
    }
    return out;
}

void CalendarExport::_appendFolded(QString& out, QStringView line) {
    // The unit count is never below the character count, so a short line passes without being
    // counted character by character.
    if (line.size() <= kFirstLine || characters(line) <= kFirstLine) {
        out += line;
        return;
    }
    qsizetype end = advance(line, 0, kFirstLine);
    out += line.first(end);
    // `next` is beyond `end` while text remains, so the loop ends. A line of 150 characters is cut
    // into 70, 69 and 11.
    while (end < line.size()) {
        const qsizetype next = advance(line, end, kNextLine);
        out += u"\r\n ";
        out += line.sliced(end, next - end);
        end = next;
    }
}

QString CalendarExport::_fold(QStringView line) {
    QString out;
    _appendFolded(out, line);
    return out;
}

// Goes by the period alone and does not look up the employee, as build does.
int CalendarExport::count(const AppStore& store) {
    int n = 0;
    for (const ItemPtr& item : store.items)
        if (item->periodMonths > 0)
            ++n;
    return n;
}

QString CalendarExport::build(const AppStore& store) {
    // One clock reading stamps every event of the file.
    const QString stamp = _stamp(store.now());
    QHash<QString, const Employee*> byId;
    byId.reserve(qsizetype(store.employees.size()));
    for (const EmployeePtr& e : store.employees)
        if (!byId.contains(e->id))
            byId.insert(e->id, e.get());

    QString out;
    out.reserve(qsizetype(store.items.size()) * 900 + 256);
    // iCalendar lines end in CR LF whatever the platform, so each line has to go out through this
    // helper.
    const auto line = [&out](QStringView text) {
        _appendFolded(out, text);
        out += u"\r\n";
    };
    line(u"BEGIN:VCALENDAR");
    line(u"VERSION:2.0");
    line(u"PRODID:-//Tolvik//Lirva//RU");
    line(u"CALSCALE:GREGORIAN");
    line(u"METHOD:PUBLISH");
    line(u"X-WR-CALNAME:"_s + _esc(u"Толвик — сроки"));

    const QString dtstamp = u"DTSTAMP:"_s + stamp;
    for (const ItemPtr& item : store.items) {
        const auto due = item->dueAt();
        if (!due)
            continue;
        const Employee* employee = byId.value(item->employeeId);
        if (!employee)
            continue;
        const QDate dueDate = due->date();
        const QString summary = item->title + u": "_s + employee->name;
        // Line breaks are put in as plain newlines here and turned into escapes by _esc when the
        // property is written.
        QString description;
        if (!employee->position.isEmpty())
            description += u"Должность: "_s + employee->position + u'\n';
        description += u"Периодичность: "_s + periodLabel(item->periodMonths);
        description += u"\nПоследнее прохождение: "_s + formatDate(item->passedAt);
        if (!item->note.isEmpty())
            description += u"\nЗаметка: "_s + item->note;

        line(u"BEGIN:VEVENT");
        // The item's id keeps the UID the same from one export to the next, which lets a calendar
        // recognise an event it already has.
        line(u"UID:"_s + item->id + u"@tolvik"_s);
        line(dtstamp);
        line(u"DTSTART;VALUE=DATE:"_s + _date(dueDate));
        // The end date of an all-day event is exclusive: due on 20260302, the event ends on
        // 20260303.
        line(u"DTEND;VALUE=DATE:"_s + _date(dueDate.addDays(1)));
        line(u"SUMMARY:"_s + _esc(summary));
        line(u"DESCRIPTION:"_s + _esc(description));
        // Keeps the event from marking the day as busy.
        line(u"TRANSP:TRANSPARENT");
        const QString alarm = u"DESCRIPTION:"_s + _esc(u"Срок: "_s + summary);
        // Triggers count back from the event's start: 30 days, 7 days and 1 day. All three alarms
        // show the same text.
        for (const char16_t* trigger : {u"TRIGGER:-P30D", u"TRIGGER:-P7D", u"TRIGGER:-P1D"}) {
            line(u"BEGIN:VALARM");
            line(QStringView(trigger));
            line(u"ACTION:DISPLAY");
            line(alarm);
            line(u"END:VALARM");
        }
        line(u"END:VEVENT");
    }
    line(u"END:VCALENDAR");
    return out;
}

QByteArray CalendarExport::bytes(const AppStore& store) { return build(store).toUtf8(); }

QString CalendarExport::exportFile(const AppStore& store, platform::Folders& folders, platform::ShareSheet& share) {
    const QString name = outputFileName(OutputKind::calendar, store.now());
    return saveBytes(name, bytes(store), outputMimeType(OutputKind::calendar), folders, share);
}

} // namespace tolvik
