// tolvik rules: the periods in force on a day, with the acts they rest on.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "domain/rules.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

QString dayText(QDate d) {
    return d.isNull() ? QString() : d.toString(u"dd.MM.yyyy"_s);
}

int runRules(const Arguments& o) {
    // The catalogue the data folder keeps when there is one; without a data folder, the shipped one.
    std::unique_ptr<AppStore> store;
    const QString dir = o.dataDir.isEmpty() ? defaultDataDir() : o.dataDir;
    if (QFileInfo(dir).isDir()) {
        store = openStore(o, false);
        if (!store->rulesWarning().isEmpty())
            print(stderr, store->rulesWarning());
    }
    const QDate day = o.date ? o.date->date() : QDate::currentDate();
    for (const RuleEntry* e : rulesInForce(day))
        print(stdout, QStringList{e->id, field(e->title), QString::number(e->months), field(basisText(*e)),
                                  dayText(e->from), dayText(e->until), dayText(e->checked)}
                          .join(u'\t'));
    return 0;
}

} // namespace

std::vector<Command> rulesCommands() {
    return {{
        .family = u"rules"_s,
        .usage = {u"[--date ДД.ММ.ГГГГ]"_s},
        .description = {u"Сроки, действующие на этот день (без --date — на сегодня), по строке на вид требования"_s,
                        u"или программу обучения, поля через табуляцию: код, название, периодичность в месяцах"_s,
                        u"(0 — без периодичности), основание, действует с, действует по, проверено."_s},
        .run = runRules,
    }};
}

} // namespace tolvik::cli
