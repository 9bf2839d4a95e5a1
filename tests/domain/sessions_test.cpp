/*
 * Checks how a recorded training session acts on the requirements of the people who took part.
 * Adding a session moves or creates requirements and stores in each participant what was changed;
 * correcting or deleting it later uses that to undo or adjust only its own effect. Most tests go
 * through a real store in a temporary directory, and several reopen it to see that the result
 * reached the disk. The rest covers files without a sessions table, the choice of a period,
 * backups that are restored or merged, and the table of training programmes.
 */
#include "formats/backup.h"
#include "store/record_file.h"
#include "domain/programs.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tolvik;
using tolvik::test::day;
using namespace Qt::StringLiterals;

namespace {

// The clock of every store in these tests, also given to the backup parser, so nothing taken from
// the current time differs between runs.
const DateTime kNow{2026, 3, 20, 11, 0};

// The order of the members matters: dir must exist before open() uses its path, and as members are
// destroyed in reverse, the store closes its file before the directory goes.
struct SessionFixture : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<AppStore> store = open();

    std::unique_ptr<AppStore> open() {
        auto s = std::make_unique<AppStore>(dir.path(), [] { return kNow; });
        s->load();
        return s;
    }
    // The old store is destroyed first, so that the new one opens the data alone and reads it from
    // disk. The member store is null until the caller assigns the result, so write store =
    // reopen().
    std::unique_ptr<AppStore> reopen() {
        store.reset();
        return open();
    }
    EmployeePtr person(const QString& name) { return test::addPerson(*store, name, u"Слесарь"_s); }
    // Saves a requirement directly, without a session. An empty program stands for one that does
    // not say which programme it belongs to.
    ItemPtr requirement(const EmployeePtr& e, const QString& kind, const QString& program, DateTime passed) {
        ControlItem i;
        i.id = newId();
        i.employeeId = e->id;
        i.kind = kind;
        i.program = program;
        i.title = u"Обучение"_s;
        i.passedAt = passed;
        i.periodMonths = 36;
        return store->saveItem(i);
    }
    // Builds a session that is not yet stored. Participants carry only the employee and whether
    // they passed; the name, the requirement and the earlier date are left empty for addSession to
    // fill in.
    static TrainingSession session(const QString& program, DateTime date, const QString& protocol,
                                   std::vector<std::pair<EmployeePtr, bool>> people) {
        TrainingSession s;
        s.date = date;
        s.program = program;
        s.protocolNumber = protocol;
        s.hours = 16;
        s.commission = {{u"Орлова Анна Петровна"_s, u"Директор"_s, kChairRole},
                        {u"Кузин Олег"_s, u"Инженер по ОТ"_s, kMemberRole}};
        for (const auto& [e, passed] : people)
            s.participants.push_back(SessionParticipant{e->id, {}, {}, passed, {}, {}, {}});
        return s;
    }
    // The tests read first() as the latest change, so they rely on changesFor giving the newest
    // record first.
    QStringList log(const ItemPtr& item) const {
        QStringList out;
        for (const ChangeRecord& c : store->changesFor(item->id))
            out << c.text;
        return out;
    }
    std::vector<ItemPtr> itemsOf(const EmployeePtr& e) const { return store->itemsFor(e->id); }
};

} // namespace

// One session of programme А, five people in the situations a real group brings; all of it in one write.
TEST_F(SessionFixture, RecordingMovesEachPassedPersonsRequirementOnce) {
    // In order: a requirement for this programme, one that names no programme, no requirement at
    // all, a failed exam, and a requirement already passed later than the session.
    const auto named = person(u"Аксенов Пётр"_s), legacy = person(u"Белова Ирина"_s), none = person(u"Волков Иван"_s),
               failed = person(u"Гусев Лев"_s), later = person(u"Дёмина Ольга"_s);
    const auto namedItem = requirement(named, u"ot_training"_s, u"3"_s, day(2023, 1, 10));
    const auto programB = requirement(named, u"ot_training"_s, u"4"_s, day(2023, 1, 10)); // another programme
    const auto legacyItem = requirement(legacy, u"ot_training"_s, QString(), day(2022, 5, 5));
    const auto failedItem = requirement(failed, u"ot_training"_s, u"3"_s, day(2023, 2, 2));
    const auto laterItem = requirement(later, u"ot_training"_s, u"3"_s, day(2026, 5, 1));
    // Creating the people and requirements may leave change records too, so only the growth from
    // here on is compared.
    const size_t changesBefore = store->changes().size();

    // Connected after the preparation, so the single signal expected below belongs to addSession,
    // however many requirements it touched.
    QSignalSpy spy(store.get(), &AppStore::changed);
    const SessionPtr s =
        store->addSession(session(u"3"_s, day(2026, 3, 2), u"7"_s,
                                  {{named, true}, {legacy, true}, {none, true}, {failed, false}, {later, true}}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).value<StoreChange>().touches(StoreChange::sessions));

    EXPECT_EQ(store->item(namedItem->id)->passedAt, day(2026, 3, 2));
    EXPECT_EQ(log(store->item(namedItem->id)).first(), u"дата прохождения 10.01.2023 → 02.03.2026 (протокол № 7)"_s);
    // Same person and same kind, but programme 4: the kind alone is not enough to pick a
    // requirement for renewal.
    EXPECT_EQ(store->item(programB->id)->passedAt, day(2023, 1, 10));
    EXPECT_EQ(store->item(legacyItem->id)->program, u"3"_s); // the unnamed one is taken for the programme
    EXPECT_EQ(store->item(legacyItem->id)->passedAt, day(2026, 3, 2));
    // With nothing to renew, a requirement is created, and its title, kind and period come from
    // the programme.
    ASSERT_EQ(itemsOf(none).size(), 1u);
    const ItemPtr created = itemsOf(none).front();
    EXPECT_EQ(created->title, u"Обучение по охране труда: программа А — общие вопросы охраны труда"_s);
    EXPECT_EQ(created->periodMonths, 36);
    EXPECT_EQ(created->kind, u"ot_training"_s);
    EXPECT_EQ(store->item(failedItem->id)->passedAt, day(2023, 2, 2));
    EXPECT_EQ(store->item(laterItem->id)->passedAt, day(2026, 5, 1)); // never moved back
    // Three records for five people: named moved, legacy moved and given its programme in one
    // record, none created. The failed and the later one add nothing.
    EXPECT_EQ(store->changes().size(), changesBefore + 3);

    // What it changed is kept with it, and everything is on disk.
    EXPECT_EQ(s->participants[0].previousPassedAt, day(2023, 1, 10));
    EXPECT_EQ(s->participants[2].itemId, created->id);
    EXPECT_FALSE(s->participants[2].previousPassedAt);
    EXPECT_TRUE(s->participants[3].itemId.isEmpty());
    EXPECT_TRUE(s->participants[4].itemId.isEmpty());
    // The name is stored with the participant, although the session was passed in with the
    // employee's id only.
    EXPECT_EQ(s->participants[1].name, u"Белова Ирина"_s);
    // Session and document are kept from before the restart, to be compared with what the new
    // store reads.
    const TrainingSession kept = *s;
    const QByteArray document = store->document();
    store = reopen();
    ASSERT_EQ(store->sessions().size(), 1u);
    EXPECT_EQ(*store->sessions().front(), kept);
    EXPECT_EQ(store->document(), document);
}

TEST_F(SessionFixture, DeletingPutsBackWhatIsUnchangedSince) {
    // One requirement stays as the session left it, one is edited by hand, one is made by the
    // session and left alone, and one is made by it and then gets a file.
    const auto moved = person(u"Аксенов Пётр"_s), edited = person(u"Белова Ирина"_s), made = person(u"Волков Иван"_s),
               scanned = person(u"Гусев Лев"_s);
    const auto movedItem = requirement(moved, u"first_aid"_s, QString(), day(2023, 1, 10));
    const auto editedItem = requirement(edited, u"first_aid"_s, u"1"_s, day(2023, 1, 10));
    const SessionPtr s = store->addSession(
        session(u"1"_s, day(2026, 3, 2), u"8"_s, {{moved, true}, {edited, true}, {made, true}, {scanned, true}}));
    // The session had set 02.03.2026. With 05.03.2026 the requirement no longer holds the
    // session's value, so deleting must leave the later edit alone.
    test::editItem(*store, store->item(editedItem->id), [](ControlItem& i) { i.passedAt = day(2026, 3, 5); });
    test::editItem(*store, itemsOf(scanned).front(), [](ControlItem& i) { i.files = {u"удостоверение.pdf"_s}; });
    // Makes sure the requirement exists now, so that its absence below is the work of
    // deleteSession.
    ASSERT_EQ(itemsOf(made).size(), 1u);

    // Deleting compares each requirement with what the session wrote. Unchanged ones return to the
    // earlier date, or disappear if the session made them; changed ones stay as they are.
    store->deleteSession(s->id);
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_EQ(store->item(movedItem->id)->passedAt, day(2023, 1, 10));
    // Going back is logged as a change of its own, naming the protocol, so the history keeps both
    // steps.
    EXPECT_EQ(log(store->item(movedItem->id)).first(),
              u"дата прохождения 02.03.2026 → 10.01.2023 (отменено: протокол № 8)"_s);
    EXPECT_EQ(store->item(editedItem->id)->passedAt, day(2026, 3, 5));
    EXPECT_TRUE(itemsOf(made).empty());     // made by the session and untouched since
    EXPECT_EQ(itemsOf(scanned).size(), 1u); // made by it, but a document was attached since
    // Read again from disk, since the removal and the restored date must both have been written.
    store = reopen();
    EXPECT_TRUE(store->sessions().empty());
    EXPECT_EQ(store->item(movedItem->id)->passedAt, day(2023, 1, 10));
}

TEST_F(SessionFixture, CorrectingASessionChangesRequirementsOnlyWhenItsEffectChanges) {
    const auto a = person(u"Аксенов Пётр"_s), b = person(u"Белова Ирина"_s);
    const auto aItem = requirement(a, u"ot_training"_s, u"9"_s, day(2025, 1, 10));
    const auto bItem = requirement(b, u"ot_training"_s, u"9"_s, day(2025, 2, 10));
    const SessionPtr s = store->addSession(session(u"9"_s, day(2026, 3, 2), u"9-В"_s, {{a, true}, {b, true}}));

    // The date was mistyped and a participant actually failed: one entry per change, from the old state.
    TrainingSession fixed = *s;
    fixed.date = day(2026, 3, 3);
    fixed.participants[1].passed = false;
    ASSERT_TRUE(store->updateSession(fixed));
    EXPECT_EQ(store->item(aItem->id)->passedAt, day(2026, 3, 3));
    // One record from 02.03 to 03.03. Undoing the session and applying it again as two logged
    // steps would show a detour through 10.01.2025.
    EXPECT_EQ(log(store->item(aItem->id)).first(), u"дата прохождения 02.03.2026 → 03.03.2026 (протокол № 9-В)"_s);
    // b no longer passed, so the session's effect on b is taken back entirely.
    EXPECT_EQ(store->item(bItem->id)->passedAt, day(2025, 2, 10));
    // Still the date from before the session. If the correction recorded 02.03.2026 here, deleting
    // the session later would restore a date that the session itself had set.
    EXPECT_EQ(store->session(s->id)->participants[0].previousPassedAt, day(2025, 1, 10));

    // Numbers from the register touch no requirement, even one moved by hand since.
    test::editItem(*store, store->item(aItem->id), [](ControlItem& i) { i.passedAt = day(2026, 3, 1); });
    // Taken from the store again, not from the earlier fixed, so it starts from the state after
    // the correction.
    TrainingSession numbered = *store->session(s->id);
    numbered.participants[0].registryNumber = u"1234567"_s;
    ASSERT_TRUE(store->updateSession(numbered));
    // The session says 03.03.2026, but the update does not touch what was set by hand, because
    // neither the date nor the result of the exam changed.
    EXPECT_EQ(store->item(aItem->id)->passedAt, day(2026, 3, 1));
    EXPECT_EQ(store->session(s->id)->participants[0].registryNumber, u"1234567"_s);
    // A newly built session has no stored counterpart: the update reports false and nothing is
    // added.
    EXPECT_FALSE(store->updateSession(session(u"9"_s, day(2026, 3, 2), u"x"_s, {})));
}

// A data file written before sessions existed has no table for them: it reads as before and gains the table when
// opened for writing.
TEST_F(SessionFixture, FileWithoutTheSessionsTableReadsAndGainsIt) {
    const auto a = person(u"Аксенов Пётр"_s);
    // The store is closed before its file is altered through a separate connection.
    store.reset();
    const QString file = QDir(dir.path()).filePath(u"tolvik.sqlite3"_s);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // Turns a current file into one of the older form; the employee saved above stays in it.
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE sessions", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    store = open();
    EXPECT_EQ(store->employees().size(), 1u);
    EXPECT_TRUE(store->sessions().empty());
    // This write needs the table. That it worked is shown only after reopening, when the session
    // is read from disk.
    store->addSession(session(u"3"_s, day(2026, 3, 2), u"1"_s, {{a, true}}));
    store = reopen();
    EXPECT_EQ(store->sessions().size(), 1u);
}

// A requirement a session makes takes the period of the programme on the session's day, or the organisation's.
TEST_F(SessionFixture, MadeRequirementTakesThePeriodOfTheDayOrTheOrganisations) {
    // The order of choice is the organisation's period for the programme, then its period for the
    // kind, then the catalogue's on the session's day. With both 6 for programme 9 and 24 for
    // ot_training set, the result is 6. For fire the organisation's entry is found under its kind,
    // fire_minimum.
    struct Case {
        const char16_t* program;
        DateTime date;
        OrgPeriods periods;
        int months;
    } cases[] = {
        {u"9", day(2026, 3, 2), {}, 12},
        {u"9", day(2026, 3, 2), {{u"9"_s, 6}}, 6},
        {u"9", day(2026, 3, 2), {{u"ot_training"_s, 24}}, 24},
        {u"9", day(2026, 3, 2), {{u"9"_s, 6}, {u"ot_training"_s, 24}}, 6}, // the programme's own comes first
        {u"3", day(2021, 6, 1), {}, 36}, // before the programmes of 2022: the nearest entry
        {u"fire", day(2021, 6, 1), {{u"fire_minimum"_s, 12}}, 12},
    };
    for (const Case& c : cases) {
        // The periods are replaced as a whole for each case, so none from the case before remain
        // in force.
        Organisation org = store->organisation();
        org.periods = c.periods;
        store->setOrganisation(org);
        // A new person each time: with an existing requirement the session would renew it and keep
        // its period, and nothing would be made. The equal names do no harm, as sessions refer to
        // people by id.
        const auto e = person(u"Жуков Лев"_s);
        store->addSession(session(QString::fromUtf16(c.program), c.date, u"1"_s, {{e, true}}));
        ASSERT_EQ(itemsOf(e).size(), 1u);
        EXPECT_EQ(itemsOf(e).front()->periodMonths, c.months) << QString::fromUtf16(c.program).toStdString();
    }
}

TEST_F(SessionFixture, BackupCarriesSessionsBothWays) {
    const auto a = person(u"Аксенов Пётр"_s), b = person(u"Белова Ирина"_s);
    EXPECT_FALSE(Backup::toJson(*store).contains("\"sessions\"")); // none: the file is as it always was
    // One passed and one failed participant, so the copy has to carry both a session effect and an
    // empty one.
    store->addSession(session(u"3"_s, day(2026, 3, 2), u"7"_s, {{a, true}, {b, false}}));
    const QByteArray copy = Backup::toJson(*store);
    const BackupData data = Backup::parseBytes(copy, kNow);
    ASSERT_EQ(data.sessions.size(), 1u);
    // Compares the whole session, including the effects recorded for each participant, without
    // which deleting it after a restore could not put anything back.
    EXPECT_EQ(data.sessions.front(), *store->sessions().front());
    EXPECT_TRUE(data.summary().contains(u"обучений: 1"_s));

    // Replacing: the copy's sessions come back as they were. A copy without sessions leaves none.
    test::TempDir other;
    AppStore restored(other.path(), [] { return kNow; });
    restored.load();
    // Restoring must not apply the session again. The recorded effects stay equal, and a copy made
    // from the restored store is the same byte for byte.
    Backup::apply(restored, data);
    ASSERT_EQ(restored.sessions().size(), 1u);
    EXPECT_EQ(*restored.sessions().front(), data.sessions.front());
    EXPECT_EQ(Backup::toJson(restored), copy);
    // Replacing takes the copy as the full state, so its empty list clears the sessions, while the
    // two employees, still in the copy, remain.
    BackupData without = data;
    without.sessions.clear();
    Backup::apply(restored, without);
    EXPECT_TRUE(restored.sessions().empty());
    EXPECT_EQ(restored.employees().size(), 2u);

    // Merging into other data: the session points at the people and requirements as merged; a second merge of
    // the same copy adds no second session.
    test::TempDir third;
    AppStore merged(third.path(), [] { return kNow; });
    merged.load();
    // The same person by name, but under another id and without a position. Merging has to
    // recognise them and rewrite the ids inside the session.
    test::addPerson(merged, u"Аксенов Пётр"_s, QString(), u"own-id"_s);
    Backup::merge(merged, data);
    Backup::merge(merged, data);
    ASSERT_EQ(merged.sessions().size(), 1u);
    // The first participant is the one who passed, so there is a requirement to follow. Both links
    // are checked: the session to the person here, and the requirement to that same person.
    const SessionParticipant& p = merged.sessions().front()->participants.front();
    EXPECT_EQ(p.employeeId, u"own-id"_s);
    ASSERT_TRUE(merged.item(p.itemId));
    EXPECT_EQ(merged.item(p.itemId)->employeeId, u"own-id"_s);
    EXPECT_EQ(merged.item(p.itemId)->program, u"3"_s);
}

TEST(TrainingPrograms, TableHoldsTheRegistersNumbersAndPeriods) {
    QList<int> ids;
    for (const TrainingProgram& p : trainingPrograms()) {
        // Programmes without a number in the register, such as fire, are left out of the list but
        // still go through the checks below.
        if (p.registryId > 0)
            ids << p.registryId;
        EXPECT_FALSE(p.title.isEmpty());
        // Compared by address: the lookup must return this very row, so a second row with the same
        // key would fail here.
        EXPECT_EQ(programByKey(p.key), &p);
        // Every programme has to lead to a specific kind of requirement and not to custom.
        EXPECT_NE(presetByKind(p.itemKind).kind, u"custom"_s) << p.key.toStdString();
    }
    QList<int> expected{1, 2, 3, 4};
    for (int id = 6; id <= 29; ++id)
        expected << id;
    // Numbers and order both count: a missing, repeated or misplaced programme fails. 5 is not
    // among them.
    EXPECT_EQ(ids, expected); // exactly the schema's learnProgram values
    struct Case {
        const char16_t* key;
        int months;
        const char16_t* group;
    };
    for (const Case& c : {Case{u"1", 36, u""}, Case{u"2", 36, u""}, Case{u"3", 36, u"А"}, Case{u"4", 36, u"Б"},
                          Case{u"6", 12, u"В"}, Case{u"29", 12, u"В"}, Case{u"fire", 36, u""}}) {
        const TrainingProgram* p = programByKey(QStringView(c.key));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->periodMonths, c.months);
        EXPECT_EQ(p->group, QString::fromUtf16(c.group));
    }
    // An unknown key gives a null pointer, while programLabel gives the key itself, so a programme
    // that is not in the table still has something to show.
    EXPECT_FALSE(programByKey(u"5"));
    EXPECT_EQ(programLabel(u"99"), u"99"_s);
}
