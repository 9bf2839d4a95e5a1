// tolvik ppe: protective equipment — the norms of issue per position, what was issued and returned, what is due.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "domain/ppe.h"
#include "formats/ppe_files.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

QString kindsText() {
    QStringList labels;
    for (PpeKind k : kPpeKinds)
        labels << ppeKindLabel(k);
    return labels.join(u", "_s);
}

// The kind --kind names; none when it is not given.
std::optional<PpeKind> kindOption(const Arguments& o) {
    if (o.kind.isEmpty())
        return std::nullopt;
    const std::optional<PpeKind> kind = ppeKindFromText(o.kind);
    if (!kind)
        throw UsageError{u"Нет вида СИЗ «"_s + o.kind + u"»: нужен один из: "_s + kindsText() + u'.'};
    return kind;
}

QString positionOption(const Arguments& o) {
    const auto it = o.fields.find(u"--position"_s);
    return it == o.fields.end() ? QString() : it->second;
}

// The set of the position and department as typed (case and spaces aside); null when there is none.
PpeNormPtr findNormSet(const AppStore& store, const QString& position, const QString& department) {
    const QString key = ppeNormKey(position, department);
    for (const PpeNormPtr& set : store.ppeNorms())
        if (ppeNormKey(set->position, set->department) == key)
            return set;
    return nullptr;
}

// The line of a norm for the item, its name compared as the due lines compare it; null when the norm has none.
const PpeNormItem* normItem(const PpeNormSet* set, const QString& name) {
    if (!set)
        return nullptr;
    const QString key = normalizedName(name);
    for (const PpeNormItem& item : set->items)
        if (normalizedName(item.name) == key)
            return &item;
    return nullptr;
}

QString quantityText(int quantity, const QString& unit) {
    return QString::number(quantity) + u' ' + unit;
}

QString setTitle(const PpeNormSet& set) {
    return u"«"_s + set.position + u"»"_s + (set.department.isEmpty() ? QString() : u" ("_s + set.department + u')');
}

int runNormList(const Arguments& o) {
    const auto store = openStore(o, false);
    const QString position = positionOption(o);
    std::vector<PpeNormPtr> sets;
    for (const PpeNormPtr& set : store->ppeNorms())
        if (position.isEmpty() || normalizedName(set->position) == normalizedName(position))
            sets.push_back(set);
    std::stable_sort(sets.begin(), sets.end(), [](const PpeNormPtr& a, const PpeNormPtr& b) {
        if (normalizedName(a->position) != normalizedName(b->position))
            return nameLess(a->position, b->position);
        return nameLess(a->department, b->department);
    });
    for (const PpeNormPtr& set : sets)
        for (const PpeNormItem& item : set->items)
            print(stdout, QStringList{field(set->id), field(set->position), field(set->department), field(item.name),
                                      field(item.point), ppeKindLabel(item.kind),
                                      field(ppeNormText(item.quantity, item.unit, item.periodMonths)), field(item.note)}
                              .join(u'\t'));
    return 0;
}

// Adds the item to the set of the position and department, or replaces the item of that name; the set is made
// when there is none.
int runNormSet(const Arguments& o) {
    const QString position = trimmed(positionOption(o));
    if (position.isEmpty())
        throw UsageError{u"Укажите должность: --position ДОЛЖНОСТЬ."_s};
    if (o.item.isEmpty())
        throw UsageError{u"Укажите СИЗ: --item НАЗВАНИЕ."_s};
    const std::optional<PpeKind> kind = kindOption(o);
    if (!kind)
        throw UsageError{u"Укажите вид СИЗ: --kind, один из: "_s + kindsText() + u'.'};
    if (!o.quantity)
        throw UsageError{u"Укажите количество: --quantity N."_s};
    if (!o.period)
        throw UsageError{u"Укажите срок носки: --period МЕСЯЦЕВ или --period «до износа»."_s};
    const auto store = openStore(o, true);
    PpeNormSet set;
    if (const PpeNormPtr stored = findNormSet(*store, position, o.department))
        set = *stored;
    else
        set = PpeNormSet{{}, position, o.department, {}};
    PpeNormItem item;
    auto line = std::find_if(set.items.begin(), set.items.end(),
                             [&](const PpeNormItem& i) { return normalizedName(i.name) == normalizedName(o.item); });
    // What the command leaves out stays as the replaced line had it.
    if (line != set.items.end())
        item = *line;
    item.name = o.item;
    item.kind = *kind;
    item.quantity = *o.quantity;
    item.periodMonths = *o.period;
    if (o.given.contains(u"--point"_s))
        item.point = o.point;
    if (!o.unit.isEmpty())
        item.unit = o.unit;
    if (o.given.contains(u"--note"_s))
        item.note = o.note;
    if (line != set.items.end())
        *line = item;
    else
        set.items.push_back(item);
    const PpeNormPtr saved = saving([&] { return store->savePpeNormSet(set); });
    print(stdout, u"Норма выдачи "_s + setTitle(*saved) + u": «"_s + item.name + u"» — "_s +
                      ppeNormText(item.quantity, item.unit, item.periodMonths) + u"; строк в норме: "_s +
                      QString::number(saved->items.size()) + u'.');
    return 0;
}

// Norm sets from a file: each replaces the stored set of its position and department, the others are added.
int runNormImport(const Arguments& o) {
    const QString path = o.words[3];
    std::vector<PpeNormSet> sets;
    try {
        sets = readPpeNorms(path);
    } catch (const Error& e) {
        throw Failure{u"Не удалось прочитать файл «"_s + path + u"»: "_s + e.message()};
    }
    const auto store = openStore(o, true);
    int replaced = 0;
    for (const PpeNormSet& set : sets)
        replaced += findNormSet(*store, set.position, set.department) ? 1 : 0;
    saving([&] { store->importPpeNorms(sets); });
    print(stdout, u"Норм выдачи: "_s + QString::number(sets.size()) + u", новых: "_s +
                      QString::number(qsizetype(sets.size()) - replaced) + u", заменено: "_s +
                      QString::number(replaced) + u'.');
    return 0;
}

// One issue for each person named, all recorded in one step.
int runIssue(const Arguments& o) {
    if (!o.date)
        throw UsageError{u"Укажите дату выдачи: --date ДД.ММ.ГГГГ."_s};
    if (o.item.isEmpty())
        throw UsageError{u"Укажите СИЗ: --item НАЗВАНИЕ."_s};
    if (!o.quantity)
        throw UsageError{u"Укажите количество: --quantity N."_s};
    if (o.people.isEmpty())
        throw UsageError{u"Укажите, кому выдано: --to ФИО|ID...."_s};
    if (o.documentDate && o.document.isEmpty())
        throw UsageError{u"Дата документа (--document-date) — только вместе с его номером (--document)."_s};
    const std::optional<PpeKind> kind = kindOption(o);
    // The day is the issue's, not the clock's: the store checks it against today.
    Arguments opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    std::vector<PpeIssue> issues;
    const PeopleFinder finder(*store);
    QSet<QString> seen;
    for (const QString& name : o.people) {
        const EmployeePtr e = finder.find(name);
        if (seen.contains(e->id))
            throw Failure{u"Сотрудник «"_s + e->name + u"» указан дважды."_s};
        seen.insert(e->id);
        const PpeNormItem* norm = normItem(store->ppeNormOf(*e), o.item);
        if (!norm && (!kind || !o.period))
            throw Failure{u"«"_s + o.item + u"» нет в норме выдачи для «"_s + e->name +
                          u"»: укажите вид (--kind) и срок носки (--period)."_s};
        PpeIssue issue;
        issue.employeeId = e->id;
        issue.issuedAt = o.date->atMidnight();
        issue.item = norm ? norm->name : o.item;
        issue.kind = kind ? *kind : norm->kind;
        issue.unit = !o.unit.isEmpty() ? o.unit : norm ? norm->unit : issue.unit;
        issue.periodMonths = o.period ? *o.period : norm->periodMonths;
        issue.quantity = *o.quantity;
        issue.size = o.size.isEmpty() ? ppeSizeFor(*e, issue.kind) : o.size;
        issue.model = o.model;
        issue.certificate = o.certificate;
        issue.markings = o.markings;
        issue.documentNumber = o.document;
        issue.documentDate = o.documentDate;
        issues.push_back(std::move(issue));
    }
    const std::vector<PpeIssuePtr> saved = saving([&] { return store->issuePpe(issues); });
    QStringList ids;
    for (const PpeIssuePtr& i : saved)
        ids << i->id;
    print(stdout, u"Выдача записана: «"_s + saved.front()->item + u"», "_s +
                      quantityText(saved.front()->quantity, saved.front()->unit) + u" каждому, сотрудников: "_s +
                      QString::number(saved.size()) + u". Записи: "_s + ids.join(u", "_s) + u'.');
    return 0;
}

// The issue a return names: by its id, or the one of the item the person still holds.
PpeIssuePtr issueToReturn(const AppStore& store, const Arguments& o) {
    if (!o.issue.isEmpty()) {
        const PpeIssuePtr issue = store.ppeIssue(o.issue);
        if (!issue)
            throw Failure{u"Нет выдачи «"_s + o.issue + u"»: идентификаторы выдач показывает tolvik ppe list ФИО."_s};
        return issue;
    }
    const EmployeePtr e = findEmployee(store, o.people.front());
    const PpePersonRecords records = store.ppeRecordsFor(e->id);
    std::vector<const PpeIssue*> held;
    for (const PpeIssue* i : records.issues)
        if (normalizedName(i->item) == normalizedName(o.item) && records.held(*i) > 0)
            held.push_back(i);
    if (held.empty())
        throw Failure{u"У «"_s + e->name + u"» нет на руках «"_s + o.item + u"»."_s};
    if (held.size() > 1) {
        QStringList which;
        for (const PpeIssue* i : held)
            which << i->id + u" ("_s + formatDate(i->issuedAt) + u')';
        throw Failure{u"У «"_s + e->name + u"» на руках несколько выдач «"_s + o.item + u"», укажите --issue: "_s +
                      which.join(u", "_s) + u'.'};
    }
    return store.ppeIssue(held.front()->id);
}

int runReturn(const Arguments& o) {
    const bool byIssue = !o.issue.isEmpty();
    const bool byPerson = !o.people.isEmpty() || !o.item.isEmpty();
    if (byIssue == byPerson || (byPerson && (o.people.isEmpty() || o.item.isEmpty())))
        throw UsageError{u"Укажите выдачу: --issue ID или --to ФИО|ID --item НАЗВАНИЕ."_s};
    if (o.people.size() > 1)
        throw UsageError{u"Возврат записывается по одному сотруднику: после «--to» — одно ФИО или ID."_s};
    if (!o.date)
        throw UsageError{u"Укажите дату возврата: --date ДД.ММ.ГГГГ."_s};
    Arguments opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    const PpeIssuePtr issue = issueToReturn(*store, o);
    const int held = store->ppeRecordsFor(issue->employeeId).held(*issue);
    if (held == 0)
        throw Failure{u"«"_s + issue->item + u"», выданное "_s + formatDate(issue->issuedAt) +
                      u", уже возвращено или списано полностью."_s};
    PpeReturn ret;
    ret.employeeId = issue->employeeId;
    ret.issueId = issue->id;
    ret.returnedAt = o.date->atMidnight();
    ret.quantity = o.quantity.value_or(held);
    ret.reason = o.reason;
    const PpeReturnPtr saved = saving([&] { return store->returnPpe(ret); });
    print(stdout, u"Возврат записан: "_s + saved->id + u". «"_s + issue->item + u"» — "_s +
                      quantityText(saved->quantity, issue->unit) + u", на руках осталось: "_s +
                      QString::number(held - saved->quantity) + u'.');
    return 0;
}

// The fields of a due line after the item: the norm, the size, the day of the latest issue, when to replace it
// («до износа», «не выдано»), the days left and the status.
QStringList dueFields(const PpeDueLine& line, const DateTime& now) {
    QStringList fields{field(line.norm.name),
                       field(ppeNormText(line.norm.quantity, line.norm.unit, line.norm.periodMonths)), field(line.size),
                       line.last ? formatDate(line.last->issuedAt) : QString()};
    if (line.notIssued())
        return fields << u"не выдано"_s << QString() << u"не выдано"_s;
    if (!line.dueAt)
        return fields << ppeWearLabel(kUntilWornOut) << QString() << QString();
    const int days = daysBetween(now, *line.dueAt);
    return fields << formatDate(*line.dueAt) << QString::number(days) << statusText(statusForDays(days));
}

// One person: their norm with where each item stands, then what was issued and returned, with the ids a return
// names. Everyone: the norm lines of each person.
int runPpeList(const Arguments& o) {
    const auto store = openStore(o, false);
    const DateTime now = store->now();
    if (o.words.size() > 2) {
        const EmployeePtr e = findEmployee(*store, o.words[2]);
        for (const PpeDueLine& line : store->ppeDueFor(e->id))
            print(stdout, (QStringList{u"Норма"_s} + dueFields(line, now)).join(u'\t'));
        const PpePersonRecords records = store->ppeRecordsFor(e->id);
        for (const PpeIssue* i : records.issues) {
            const std::optional<DateTime> due = i->dueAt();
            print(stdout, QStringList{u"Выдача"_s, field(i->id), formatDate(i->issuedAt), field(i->item),
                                      QString::number(i->quantity), field(i->unit), field(i->size),
                                      ppeWearLabel(i->periodMonths), due ? formatDate(*due) : QString(),
                                      QString::number(records.held(*i))}
                              .join(u'\t'));
        }
        for (const PpeReturn* r : records.returns) {
            const PpeIssuePtr issue = store->ppeIssue(r->issueId);
            print(stdout, QStringList{u"Возврат"_s, field(r->id), formatDate(r->returnedAt),
                                      field(issue ? issue->item : QString()), QString::number(r->quantity),
                                      field(r->reason), field(r->issueId)}
                              .join(u'\t'));
        }
        return 0;
    }
    std::vector<EmployeePtr> people = coveredEmployees(store->employees(), filterOf(o));
    std::stable_sort(people.begin(), people.end(),
                     [](const EmployeePtr& a, const EmployeePtr& b) { return nameLess(a->name, b->name); });
    for (const EmployeePtr& e : people)
        for (const PpeDueLine& line : store->ppeDueFor(e->id))
            print(stdout, (QStringList{field(e->name)} + dueFields(line, now)).join(u'\t'));
    return 0;
}

} // namespace

std::vector<Command> ppeCommands() {
    return {
        {
            .family = u"ppe"_s,
            .names = {u"norm list"_s},
            .usage = {u"[--position ДОЛЖНОСТЬ]"_s},
            .description = {u"Нормы выдачи СИЗ по строке на предмет, поля через табуляцию: идентификатор нормы,"_s,
                            u"должность, подразделение, СИЗ, пункт норм, вид, норма выдачи, примечание."_s},
            .run = runNormList,
        },
        {
            .family = u"ppe"_s,
            .names = {u"norm set"_s},
            .usage = {u"--position ДОЛЖНОСТЬ [--department П] --item НАЗВАНИЕ --kind ВИД"_s,
                      u"[--point ПУНКТ] [--unit ЕД] --quantity N --period МЕСЯЦЕВ|«до износа» [--note ТЕКСТ]"_s},
            .description = {u"Добавить СИЗ в норму выдачи должности (и подразделения) или заменить строку с тем же"_s,
                            u"названием; нормы ещё нет — она создаётся. Без --point, --unit, --note у заменяемой"_s,
                            u"строки они остаются прежними. ВИД — одежда, обувь, голова, руки, глаза/лицо,"_s,
                            u"органы дыхания, слух, от падения, дерматологические."_s},
            .summary = u"tolvik ppe norm set --position ДОЛЖНОСТЬ --item НАЗВАНИЕ --kind ВИД --quantity N "
                       u"--period МЕСЯЦЕВ|«до износа»"_s,
            .run = runNormSet,
        },
        {
            .family = u"ppe"_s,
            .names = {u"norm import"_s},
            .arguments = {u"ФАЙЛ"_s},
            .description = {u"Нормы выдачи из CSV или книги Excel (.xlsx) с колонками «Должность», «Подразделение»,"_s,
                            u"«Наименование СИЗ», «Пункт норм», «Вид», «Ед. изм.», «Количество», «Срок носки, мес.»,"_s,
                            u"«Примечание»: норма той же должности и подразделения заменяется, другие добавляются."_s},
            .run = runNormImport,
        },
        {
            .family = u"ppe"_s,
            .names = {u"issue"_s},
            .usage = {u"--date ДД.ММ.ГГГГ --item НАЗВАНИЕ --quantity N [--kind ВИД]"_s,
                      u"[--period МЕСЯЦЕВ|«до износа»] [--size Р] [--unit ЕД] [--model М] [--marking М]..."_s,
                      u"[--certificate С] [--document № --document-date ДД.ММ.ГГГГ] --to ФИО|ID..."_s},
            .description = {u"Записать выдачу СИЗ каждому из указанных сотрудников. Вид, единица и срок носки —"_s,
                            u"из нормы выдачи сотрудника, если СИЗ в ней есть, иначе нужны --kind и --period;"_s,
                            u"размер без --size — размер сотрудника для этого вида СИЗ."_s},
            .summary = u"tolvik ppe issue --date ДД.ММ.ГГГГ --item НАЗВАНИЕ --quantity N --to ФИО|ID..."_s,
            .run = runIssue,
        },
        {
            .family = u"ppe"_s,
            .names = {u"return"_s},
            .usage = {u"--issue ID|--to ФИО|ID --item НАЗВАНИЕ --date ДД.ММ.ГГГГ"_s,
                      u"[--quantity N] [--reason ТЕКСТ]"_s},
            .description = {u"Записать возврат или списание выданного: выдача по идентификатору или СИЗ, которое"_s,
                            u"у сотрудника на руках; без --quantity — всё, что осталось на руках."_s},
            .summary = u"tolvik ppe return --issue ID|--to ФИО|ID --item НАЗВАНИЕ --date ДД.ММ.ГГГГ"_s,
            .run = runReturn,
        },
        {
            .family = u"ppe"_s,
            .names = {u"list"_s},
            .arguments = {u"[ID|ФИО]"_s},
            .usage = {u"[--date ДД.ММ.ГГГГ] [--department ПОДРАЗДЕЛЕНИЕ] [--dismissed]"_s},
            .description = {u"СИЗ по нормам выдачи, поля через табуляцию: сотрудник, СИЗ, норма, размер, выдано,"_s,
                            u"заменить (дата, «до износа» или «не выдано»), дней осталось, статус. С ФИО — строки"_s,
                            u"«Норма» того же вида без сотрудника, затем «Выдача»: идентификатор, дата, СИЗ,"_s,
                            u"количество, единица, размер, срок носки, заменить, на руках; и «Возврат»:"_s,
                            u"идентификатор, дата, СИЗ, количество, причина, идентификатор выдачи."_s},
            .run = runPpeList,
        },
    };
}

} // namespace tolvik::cli
