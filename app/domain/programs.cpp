#include "domain/programs.h"

#include "domain/models.h"
#include "domain/rules.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The programmes of the catalogue in order, each with its entry in force today (or the nearest one in time).
std::vector<TrainingProgram> makeTable(QDate today) {
    std::vector<TrainingProgram> table;
    QStringList seen;
    for (const RuleEntry& entry : currentRules().entries) {
        if (!entry.program || seen.contains(entry.id))
            continue;
        seen << entry.id;
        const RuleEntry& e = *nearestRule(entry.id, today);
        table.push_back(TrainingProgram{e.id, e.registryId, e.group, e.title, e.shortTitle, e.itemKind, e.months});
    }
    return table;
}

} // namespace

const std::vector<TrainingProgram>& trainingPrograms() {
    static RulesTable<std::vector<TrainingProgram>> table(makeTable);
    return table.get();
}

const TrainingProgram* programByKey(QStringView key) {
    for (const TrainingProgram& p : trainingPrograms())
        if (p.key == key)
            return &p;
    return nullptr;
}

const TrainingProgram* programByRegistryId(int id) {
    if (id <= 0)
        return nullptr;
    for (const TrainingProgram& p : trainingPrograms())
        if (p.registryId == id)
            return &p;
    return nullptr;
}

QString requirementTitle(const TrainingProgram& program) {
    if (program.itemKind != u"ot_training")
        return presetByKind(program.itemKind).title;
    QString detail = program.shortTitle;
    if (!detail.isEmpty() && !detail.startsWith(u"СИЗ"))
        detail[0] = detail[0].toLower();
    return presetByKind(program.itemKind).title + u": "_s + detail;
}

QString programLabel(QStringView key) {
    const TrainingProgram* p = programByKey(key);
    return p ? p->shortTitle : key.toString();
}

} // namespace tolvik
