#pragma once

#include "domain/models.h"
#include "domain/people.h"
#include "formats/save_io.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QString>
#include <QStringView>

namespace tolvik {

class AppStore;
class Utf8Writer;

// Every requirement with a due date as an all-day iCalendar event with reminders 30, 7 and 1 days before; of the
// people a filter covers (by default everyone still employed).
class CalendarExport {
public:
    // Requirements that have a due date, whether or not their employee still exists (when no department is chosen).
    static int count(const AppStore& store, const PeopleFilter& filter = {});
    // The calendar text, lines ending in CR LF; DTSTAMP is the store's clock.
    static QString build(const AppStore& store);
    // build() as UTF-8 without a byte order mark.
    static QByteArray bytes(const AppStore& store);
    static QByteArray bytes(const AppStore& store, const PeopleFilter& filter);
    // The same bytes written to `device` as they are made, for files too large to hold twice. Throws IoError.
    static void write(const AppStore& store, QIODevice& device, const PeopleFilter& filter = {});
    // Hands the calendar to `save` (saveBytes) under "tolvik-calendar-<date>.ics". Returns the saved file's path.
    // ("export" itself is a C++ keyword.)
    static QString exportFile(const AppStore& store, const SaveBytes& save, const PeopleFilter& filter = {});

    // The pieces of the format, exposed for their tests.
    static QString _date(QDate date);            // yyyyMMdd
    static QString _stamp(const DateTime& time); // yyyyMMddThhmmssZ in UTC
    static QString _esc(QStringView text);       // RFC 5545 text escaping
    static QString _fold(QStringView line);      // at most 70 characters per physical line

private:
    static void _write(const AppStore& store, const PeopleFilter& filter, Utf8Writer& out);
};

} // namespace tolvik
