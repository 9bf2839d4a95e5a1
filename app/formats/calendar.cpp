/*
 * Turns the store's requirements that have a due date into iCalendar text, one all-day event with
 * three alarms per requirement. The functions that produce a calendar differ in their filter and
 * in where the bytes end up; _write does the work for them. It joins escaped pieces into one
 * logical line in a reusable buffer and hands it to appendLine, which folds and ends it. Escaping
 * has to come before folding, because it adds characters that count towards the line length.
 */
#include "formats/calendar.h"

#include "store/store.h"
#include "formats/save_io.h"
#include "formats/utf8_writer.h"

#include <QDateTime>
#include <QHash>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

constexpr qsizetype kFirstLine = 70;
constexpr qsizetype kNextLine = 69; // after the leading space of a continuation

// Has to name the characters that _esc changes, since text that passes here is written raw. CR is
// absent because _esc touches it only before an LF, which already gives true.
bool needsEscaping(QStringView text) {
    for (QChar c : text)
        if (c == u'\\' || c == u';' || c == u',' || c == u'\n')
            return true;
    return false;
}

QByteArray escaped(QStringView text) {
    return needsEscaping(text) ? CalendarExport::_esc(text).toUtf8() : text.toUtf8();
}

void appendEscaped(Utf8Writer& out, QStringView text) {
    if (needsEscaping(text))
        out.append(CalendarExport::_esc(text));
    else
        out.append(text);
}

// Writes what _date would give without building a string: 7 March 2025 becomes 20250307. Years
// outside 0 to 9999 go to _date, because the arithmetic has room for four digits: year 12025 would
// give 12 as its first one.
void appendDigits(Utf8Writer& out, QDate date) {
    if (date.year() < 0 || date.year() > 9999) {
        out.append(CalendarExport::_date(date));
        return;
    }
    const int y = date.year(), m = date.month(), d = date.day();
    const char text[8] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                          char('0' + m / 10),   char('0' + m % 10),       char('0' + d / 10),      char('0' + d % 10)};
    out.append(text, 8);
}

// One logical line into the file: folded after 70 characters and then every 69, by code points of the UTF-8
// text (never inside a character), followed by CR LF.
void appendLine(Utf8Writer& out, QByteArrayView line) {
    const char* p = line.data();
    const qsizetype n = line.size();
    // A character takes at least one byte, so a line of at most 70 bytes cannot need folding and
    // is written without counting.
    if (n > kFirstLine) {
        qsizetype start = 0, i = 0, count = 0, limit = kFirstLine;
        while (i < n) {
            // Tested before the next character is taken, so exactly 70 characters stay on one
            // line. A line of 150 characters goes out as 70, then a space and 69, then a space and
            // 11.
            if (count == limit) {
                out.append(p + start, i - start);
                out.append("\r\n ", 3);
                start = i;
                count = 0;
                limit = kNextLine;
            }
            ++i;
            // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping over them keeps i at
            // the start of a character, the one place where a break may go.
            while (i < n && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80)
                ++i;
            ++count;
        }
        out.append(p + start, n - start);
    } else {
        out.append(p, n);
    }
    out.append("\r\n", 2);
}

} // namespace

QString CalendarExport::_date(QDate date) {
    return QString::asprintf("%04d%02d%02d", date.year(), date.month(), date.day());
}

// Date and time are both taken from the UTC value, since the conversion can change the day: 01:30
// on 5 March 2025 at UTC+3 gives 20250304T223000Z.
QString CalendarExport::_stamp(const DateTime& time) {
    const QDateTime utc = time.toQDateTime().toUTC();
    const QTime t = utc.time();
    return _date(utc.date()) + QString::asprintf("T%02d%02d%02dZ", t.hour(), t.minute(), t.second());
}

// A CR LF pair becomes one escaped break, the extra ++i stepping over the LF so that it is not
// escaped again; a CR without an LF is kept. The backslash is escaped too, or one followed by n in
// the text would read back as a line break.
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

QString CalendarExport::_fold(QStringView line) {
    Utf8Writer out;
    appendLine(out, line.toUtf8());
    QByteArray bytes = out.take();
    bytes.chop(2);
    return QString::fromUtf8(bytes);
}

int CalendarExport::count(const AppStore& store, const PeopleFilter& filter) {
    int n = 0;
    for (const ItemPtr& item : coveredItems(store.items(), store.employees(), filter))
        if (item->periodMonths > 0)
            ++n;
    return n;
}

QString CalendarExport::build(const AppStore& store) {
    return QString::fromUtf8(bytes(store));
}

QByteArray CalendarExport::bytes(const AppStore& store) {
    return bytes(store, PeopleFilter{{}, false, store.now()});
}

QByteArray CalendarExport::bytes(const AppStore& store, const PeopleFilter& filter) {
    Utf8Writer out(qsizetype(store.items().size()) * 1100 + 256);
    _write(store, filter, out);
    return out.take();
}

void CalendarExport::write(const AppStore& store, QIODevice& device, const PeopleFilter& filter) {
    Utf8Writer out(0, &device);
    _write(store, filter, out);
}

void CalendarExport::_write(const AppStore& store, const PeopleFilter& filter, Utf8Writer& out) {
    const QByteArray stampLine = "DTSTAMP:" + _stamp(store.now()).toLatin1();

    // Each employee's texts are escaped and encoded once, not once per requirement.
    struct Person {
        QByteArray name, position;
        bool positionEndsWithCr = false;
        const Employee* employee = nullptr;
    };
    QHash<QString, Person> people;
    people.reserve(qsizetype(store.employees().size()));
    // Of several employees with one id the first is kept.
    for (const EmployeePtr& e : store.employees())
        if (!people.contains(e->id))
            people.insert(e->id, Person{escaped(e->name), escaped(e->position), e->position.endsWith(u'\r'), e.get()});
    std::unordered_map<int, QByteArray> periods;

    appendLine(out, "BEGIN:VCALENDAR");
    appendLine(out, "VERSION:2.0");
    appendLine(out, "PRODID:-//Tolvik//Lirva//RU");
    appendLine(out, "CALSCALE:GREGORIAN");
    appendLine(out, "METHOD:PUBLISH");
    appendLine(out, (u"X-WR-CALNAME:"_s + _esc(u"Толвик — сроки")).toUtf8());

    // Both buffers are cleared and refilled for each requirement. The summary needs its own,
    // because the alarms use it again after line has been overwritten several times.
    Utf8Writer line(1024), summary(512);
    for (const ItemPtr& item : coveredItems(store.items(), store.employees(), filter)) {
        const auto due = item->dueAt();
        if (!due)
            continue;
        const auto person = people.constFind(item->employeeId);
        if (person == people.cend())
            continue;
        const QDate dueDate(due->year, due->month, due->day);

        summary.clear();
        appendEscaped(summary, item->title);
        summary.append(": ", 2);
        summary.append(person->name);

        appendLine(out, "BEGIN:VEVENT");
        line.clear();
        // The UID comes from the item's id, so a later export of the same item names the same
        // event and a calendar program can update it instead of adding another.
        line.append("UID:", 4);
        line.append(item->id);
        line.append("@tolvik", 7);
        appendLine(out, line.view());
        appendLine(out, stampLine);
        line.clear();
        line.append("DTSTART;VALUE=DATE:", 19);
        appendDigits(line, dueDate);
        appendLine(out, line.view());
        // An all-day event without an end lasts its one day; the day after 31 December 9999 has no 8-digit form.
        if (const QDate end = dueDate.addDays(1); end.year() <= 9999) {
            // DTEND is exclusive in iCalendar: a due date of 31 January 2025 gives DTSTART
            // 20250131 and DTEND 20250201.
            line.clear();
            line.append("DTEND;VALUE=DATE:", 17);
            appendDigits(line, end);
            appendLine(out, line.view());
        }
        line.clear();
        line.append("SUMMARY:", 8);
        line.append(summary.view());
        appendLine(out, line.view());

        line.clear();
        line.append("DESCRIPTION:", 12);
        // The ready-made pieces below would leave that CR raw in front of the escaped break, so
        // here the raw text is joined first and escaped as a whole.
        if (person->positionEndsWithCr) {
            // A CR at the end of the position meets the line break after it and is escaped as one pair.
            QString description = u"Должность: "_s + person->employee->position + u"\nПериодичность: "_s +
                                  periodLabel(item->periodMonths) + u"\nПоследнее прохождение: "_s +
                                  formatDate(item->passedAt);
            if (!item->note.isEmpty())
                description += u"\nЗаметка: "_s + item->note;
            line.append(_esc(description));
        } else {
            if (!person->position.isEmpty()) {
                line.append(QByteArrayView("Должность: "));
                line.append(person->position);
                line.append("\\n", 2);
            }
            auto period = periods.find(item->periodMonths);
            if (period == periods.end())
                period = periods.emplace(item->periodMonths, escaped(periodLabel(item->periodMonths))).first;
            line.append(QByteArrayView("Периодичность: "));
            line.append(period->second);
            line.append(QByteArrayView("\\nПоследнее прохождение: "));
            line.appendDate(item->passedAt);
            if (!item->note.isEmpty()) {
                line.append(QByteArrayView("\\nЗаметка: "));
                appendEscaped(line, item->note);
            }
        }
        appendLine(out, line.view());
        appendLine(out, "TRANSP:TRANSPARENT");

        line.clear();
        line.append(QByteArrayView("DESCRIPTION:Срок: "));
        line.append(summary.view());
        // The triggers count back from the start of the event: for one on 31 January 2025 they
        // fall on 1, 24 and 30 January. The three alarms share the text in line, so nothing may
        // clear it inside this loop.
        for (const char* trigger : {"TRIGGER:-P30D", "TRIGGER:-P7D", "TRIGGER:-P1D"}) {
            appendLine(out, "BEGIN:VALARM");
            appendLine(out, trigger);
            appendLine(out, "ACTION:DISPLAY");
            appendLine(out, line.view());
            appendLine(out, "END:VALARM");
        }
        appendLine(out, "END:VEVENT");
    }
    appendLine(out, "END:VCALENDAR");
    out.flush();
}

QString CalendarExport::exportFile(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter) {
    return saveOutput(save, OutputKind::calendar, store.now(), bytes(store, filter));
}

} // namespace tolvik
