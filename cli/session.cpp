// tolvik session: training sessions and briefings recorded, and listed.
#include "command.h"
#include "common.h"
#include "terminal.h"

#include "domain/programs.h"
#include "formats/registry_people.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// Serves both the check of --briefing and the list in its error text, so a type added to
// briefingTypes is accepted and named at once.
QStringList briefingKeys() {
    QStringList keys;
    for (const BriefingType& t : briefingTypes())
        keys << t.key;
    return keys;
}

// `session add --briefing`: a briefing is a session of the workplace-briefing programme with a type.
int runBriefingAdd(const Arguments& o) {
    // All the option checks come before openStore, so a wrong command line is refused before the
    // store is opened.
    if (!briefingKeys().contains(o.briefing))
        throw UsageError{u"Нет вида инструктажа «"_s + o.briefing + u"»: нужен один из "_s +
                         briefingKeys().join(u", "_s) + u'.'};
    if (!o.date)
        throw UsageError{u"Укажите дату инструктажа: --date ДД.ММ.ГГГГ."_s};
    if (o.instructor.isEmpty())
        throw UsageError{u"Укажите инструктирующего: --instructor ФИО."_s};
    if (o.passed.isEmpty())
        throw UsageError{u"Укажите инструктируемых: --passed ФИО|ID...."_s};
    // What counts is whether an option was given, not its value: --shifts 0 alone already makes
    // this an internship and so requires the primary briefing.
    const bool internship = o.shifts || o.from || o.to;
    if (internship && o.briefing != u"primary")
        throw UsageError{u"Стажировка (--shifts, --from, --to) бывает только после первичного инструктажа."_s};
    // Compared by day, and only when both ends are given. Starting and ending on the same day is
    // allowed.
    if (o.from && o.to && dayNumber(*o.to) < dayNumber(*o.from))
        throw UsageError{u"Стажировка не может кончиться раньше, чем началась."_s};
    // Only the copy loses its date, for the reason given in runSessionAdd; the session's own date
    // is still read from o below.
    Arguments opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    TrainingSession s;
    s.date = *o.date;
    s.program = kBriefingProgram;
    s.briefingType = o.briefing;
    s.instructorName = o.instructor;
    s.instructorPosition = o.instructorPosition;
    s.briefingReason = o.reason;
    s.instructions = o.instructions.join(u", "_s);
    s.internshipShifts = o.shifts.value_or(0);
    s.internshipFrom = o.from;
    s.internshipTo = o.to;
    const PeopleFinder finder(*store);
    // Repeats are judged by the id of the employee found, not by the text typed, so a name and an
    // ID that lead to the same person count as a repeat.
    QSet<QString> seen;
    for (const QString& name : o.passed) {
        const EmployeePtr e = finder.find(name);
        if (seen.contains(e->id))
            throw Failure{u"Сотрудник «"_s + e->name + u"» указан дважды."_s};
        seen.insert(e->id);
        // A briefing has no failed list, so everyone named is recorded as passed. The three empty
        // fields are left for later; the item ids are read from the stored session, not from this
        // one.
        s.participants.push_back(SessionParticipant{e->id, e->name, e->position, true, {}, {}, {}});
    }
    const SessionPtr stored = saving([&] { return store->addSession(s); });
    // A participant with a non-empty itemId in the stored session counts as one updated date: with
    // three people briefed and two such ids, the message reports 3 and 2.
    int moved = 0;
    for (const SessionParticipant& p : stored->participants)
        moved += p.itemId.isEmpty() ? 0 : 1;
    print(stdout, u"Инструктаж записан: "_s + stored->id + u". Инструктируемых: "_s +
                      QString::number(s.participants.size()) + u", сроков обновлено: "_s + QString::number(moved) +
                      u'.');
    return 0;
}

// Prints one line per session with tabs between the columns. Their order is promised to the user
// in the description of "list" in sessionCommands, so the two change together.
int runSessionList(const Arguments& o) {
    const auto store = openStore(o, false);
    std::vector<SessionPtr> sessions = store->sessions();
    // The newest day comes first, and the stable sort keeps sessions of one day in the order the
    // store gave them. Only this local vector is reordered.
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionPtr& a, const SessionPtr& b) {
        return dayNumber(a->date) > dayNumber(b->date);
    });
    for (const SessionPtr& s : sessions)
        print(stdout, QStringList{field(s->id), formatDate(s->date), field(s->protocolNumber),
                                  field(programLabel(s->program)), QString::number(s->participants.size()),
                                  QString::number(s->passedCount())}
                          .join(u'\t'));
    return 0;
}

// `session add`: a training session and its check of knowledge.
int runSessionAdd(const Arguments& o) {
    if (!o.date)
        throw UsageError{u"Укажите дату обучения: --date ДД.ММ.ГГГГ."_s};
    // A null result covers both a missing and an unknown --program; the message tells them apart
    // by whether the text is empty. Past this check the pointer is safe to read for the key.
    const TrainingProgram* program = programByKey(o.program);
    if (!program)
        throw UsageError{o.program.isEmpty() ? u"Укажите программу: --program с номером в реестре, fire или briefing."_s
                                             : u"Нет программы «"_s + o.program +
                                                   u"»: нужен номер в реестре (1–4, 6–29), fire или briefing."_s};
    if (o.protocol.isEmpty())
        throw UsageError{u"Укажите номер протокола: --protocol N."_s};
    // Either list is enough: a session that everyone failed can be recorded too.
    if (o.passed.isEmpty() && o.failed.isEmpty())
        throw UsageError{u"Укажите участников: --passed ФИО|ID... и/или --failed ФИО|ID...."_s};
    // The date is the session's, not the clock's: the change log says when the session was recorded.
    Arguments opened = o;
    opened.date.reset();
    const auto store = openStore(opened, true);
    TrainingSession s;
    s.date = *o.date;
    s.program = program->key;
    s.protocolNumber = o.protocol;
    s.hours = o.hours.value_or(0);
    s.commission = standingCommission(*store);
    // Naming a chair or a member replaces the standing commission as a whole; the two are not
    // merged. With a standing chair and two members, --member X alone records a commission of just
    // X.
    if (!o.chair.isEmpty() || !o.members.isEmpty()) {
        s.commission.clear();
        if (!o.chair.isEmpty())
            s.commission.push_back(SessionCommissionMember{o.chair, QString(), kChairRole});
        for (const QString& m : o.members)
            if (!m.isEmpty())
                s.commission.push_back(SessionCommissionMember{m, QString(), kMemberRole});
    }
    const PeopleFinder finder(*store);
    // One set serves both lists, so a person named under --passed and again under --failed is
    // refused just like one named twice in the same list. The refusal comes before addSession, so
    // nothing of the session is recorded.
    QSet<QString> seen;
    // The pairs hold pointers, so the name lists are not copied. Those who passed are added first,
    // then those who failed, and the flag of the pair goes into each participant.
    for (const auto& [list, passed] : {std::pair{&o.passed, true}, std::pair{&o.failed, false}})
        for (const QString& name : *list) {
            const EmployeePtr e = finder.find(name);
            if (seen.contains(e->id))
                throw Failure{u"Сотрудник «"_s + e->name + u"» указан дважды."_s};
            seen.insert(e->id);
            s.participants.push_back(SessionParticipant{e->id, e->name, e->position, passed, {}, {}, {}});
        }
    // The id, the passed count and the updated dates in the message are taken from the session
    // addSession returns, since the local one has neither an id nor item ids filled in.
    const SessionPtr stored = saving([&] { return store->addSession(s); });
    int moved = 0;
    for (const SessionParticipant& p : stored->participants)
        moved += p.itemId.isEmpty() ? 0 : 1;
    print(stdout, u"Обучение записано: "_s + stored->id + u". Участников: "_s + QString::number(s.participants.size()) +
                      u", сдали: "_s + QString::number(stored->passedCount()) + u", сроков обновлено: "_s +
                      QString::number(moved) + u'.');
    return 0;
}

} // namespace

// Two entries share the words "session add". The one for briefings is marked by its selector,
// --briefing, and has its own handler; runSessionAdd does not look at the briefing options at all.
std::vector<Command> sessionCommands() {
    return {
        {
            .family = u"session"_s,
            .names = {u"add"_s},
            .usage = {u"--date ДД.ММ.ГГГГ --program ПРОГРАММА --protocol N [--hours Ч]"_s,
                      u"[--chair ФИО] [--member ФИО]... --passed ФИО|ID... [--failed ФИО|ID...]"_s},
            .description = {u"Записать обучение и проверку знаний; сдавшим переносится дата требования."_s,
                            u"ПРОГРАММА — номер в реестре (1–4, 6–29), fire или briefing."_s},
            .summary = u"tolvik session add --date ДД.ММ.ГГГГ --program ПРОГРАММА --protocol N --passed ФИО|ID..."_s,
            .run = runSessionAdd,
        },
        {
            .family = u"session"_s,
            .names = {u"add"_s},
            .usage = {u"--briefing induction|primary|repeat|unplanned|targeted --date ДД.ММ.ГГГГ"_s,
                      u"--instructor ФИО [--instructor-position Д] [--reason ТЕКСТ]"_s,
                      u"[--instructions №...] [--shifts N --from ДД.ММ.ГГГГ --to ДД.ММ.ГГГГ]"_s,
                      u"--passed ФИО|ID..."_s},
            .description = {u"Записать инструктаж: вводный, первичный, повторный, внеплановый или целевой;"_s,
                            u"первичный, повторный и внеплановый переносят дату инструктажа на рабочем месте."_s},
            .summary = u"tolvik session add --briefing ВИД --date ДД.ММ.ГГГГ --instructor ФИО --passed ФИО|ID..."_s,
            .run = runBriefingAdd,
            .selector = u"--briefing"_s,
        },
        {
            .family = u"session"_s,
            .names = {u"list"_s},
            .description = {u"Обучения, новые первыми: идентификатор, дата, протокол, программа, участники, сдали."_s},
            .run = runSessionList,
        },
    };
}

} // namespace tolvik::cli
