// tolvik list: every deadline, a tab-separated line each.
#include "command.h"
#include "common.h"
#include "prefetch.h"
#include "terminal.h"

#include "formats/utf8_writer.h"

#include <QFile>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

int runList(const Arguments& o) {
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    QFile stdOut;
    if (!stdOut.open(stdout, QIODevice::WriteOnly))
        throw Failure{u"Не удалось писать в стандартный вывод."_s};
    Utf8Writer out(0, &stdOut); // 60,000 lines go out as they are made
    const QString nobody = u"—"_s;
    std::unordered_map<int, QString> periods; // a handful of distinct periods over all the rows
    std::vector<DueRow> rows = store->sortedRows();
    keepCovered(rows, store->employees(), filterOf(o));
    // The rows go by due date, not in the order their records lie in memory: the records of the rows a little
    // ahead are fetched while this one is written, instead of each one being waited for.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + kAhead < rows.size()) {
            prefetch(rows[i + kAhead].item);
            prefetch(rows[i + kAhead].person);
        }
        if (i + kAhead / 2 < rows.size() && rows[i + kAhead / 2].person)
            prefetch(rows[i + kAhead / 2].person->name.constData());
        const auto& [item, e] = rows[i];
        const auto due = item->dueAt();
        const auto days = due ? std::optional<int>(daysBetween(now, *due)) : std::nullopt;
        out.append(field(e ? e->name : nobody));
        out.append('\t');
        out.append(field(item->title));
        out.append('\t');
        out.appendDate(item->passedAt);
        out.append('\t');
        auto period = periods.find(item->periodMonths);
        if (period == periods.end())
            period = periods.emplace(item->periodMonths, periodLabel(item->periodMonths)).first;
        out.append(period->second);
        out.append('\t');
        if (due)
            out.appendDate(*due);
        out.append('\t');
        if (days)
            out.append(QByteArray::number(*days));
        out.append('\t');
        out.append(statusText(statusForDays(days)));
        out.append('\n');
    }
    out.flush();
    return 0;
}

} // namespace

std::vector<Command> listCommands() {
    return {{
        .family = u"list"_s,
        .usage = {u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s},
        .description = {u"Все требования по сроку, по строке на требование, поля через табуляцию:"_s,
                        u"сотрудник, требование, пройдено, периодичность, срок, дней осталось, статус."_s},
        .summary = u"tolvik list [--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s,
        .run = runList,
    }};
}

} // namespace tolvik::cli
