/*
 * Checks how the store keeps issues, returns and norms of protective equipment, and how it derives
 * from them a requirement with a due date for a person. Issues go in as a batch, returns refer to
 * an issue by its id, and after either the store works out the person's requirement again from
 * what is still held and has a period. Norms are matched to people by position and feed the due
 * lines and the purchase need. The tests share a fixture with two welders on a temporary folder
 * and a fixed clock, and reopen the store to see what reached the disk.
 */
#include "domain/errors.h"
#include "formats/backup.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/store_records.h"
#include "support/temp_dir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tolvik;
using tolvik::test::day;
using tolvik::test::fixedNow;
using namespace Qt::StringLiterals;

namespace {

// Members are initialised in the order written: the folder, the store opened on it, then the two
// people added to that store. Moving one above what it uses would read a member not yet built.
struct PpeStore : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<AppStore> store = open();
    EmployeePtr ivanov = test::addPerson(*store, u"Иванов Иван Иванович"_s, u"Сварщик"_s);
    EmployeePtr petrov = test::addPerson(*store, u"Петров Пётр Петрович"_s, u"Сварщик"_s);

    std::unique_ptr<AppStore> open() {
        auto s = std::make_unique<AppStore>(dir.path(), &fixedNow);
        s->load();
        return s;
    }
    // The old store is destroyed before the new one opens the folder; a plain assignment would
    // build the new one first and have two on the same data. `ivanov` and `petrov` still point to
    // records from the earlier store, so after this they serve only for their ids.
    void reopen() {
        store.reset();
        store = open();
    }
    // Leaves the issue's own id empty. Tests that need it take it from the records the store gives
    // back.
    static PpeIssue issue(const EmployeePtr& to, const QString& item, DateTime on, int months, int qty = 1) {
        PpeIssue i;
        i.employeeId = to->id;
        i.item = item;
        i.issuedAt = on;
        i.periodMonths = months;
        i.quantity = qty;
        return i;
    }
    // The requirements the issue records drive, and the other «siz» ones.
    std::vector<ItemPtr> ppeItems(const EmployeePtr& person) const {
        std::vector<ItemPtr> out;
        // The filter goes by source because the title does not tell them apart: a requirement kept
        // by hand may also be called «Выдача СИЗ».
        for (const ItemPtr& i : store->itemsFor(person->id))
            if (i->source == kPpeSource)
                out.push_back(i);
        return out;
    }
};

} // namespace

TEST_F(PpeStore, AnIssueDrivesOneRequirementPerPersonAndLeavesHandKeptOnesAlone) {
    // Kept by hand before the issue records existed: never touched.
    const ItemPtr own = test::addItem(*store, ivanov->id, u"Выдача СИЗ"_s, day(2024, 2, 1), 12);
    // Attached after the people and the hand-kept item were added, so the count covers the batch
    // alone.
    QSignalSpy spy(store.get(), &AppStore::changed);
    const auto issued = store->issuePpe({issue(ivanov, u"Костюм"_s, day(2025, 1, 10), 12),
                                         issue(ivanov, u"Перчатки"_s, day(2025, 2, 1), 1, 12),
                                         issue(petrov, u"Каска"_s, day(2025, 3, 1), kUntilWornOut)});
    ASSERT_EQ(issued.size(), 3u);
    EXPECT_EQ(spy.count(), 1) << "one write, one notification";
    const auto change = spy.at(0).at(0).value<StoreChange>();
    EXPECT_TRUE(change.touches(StoreChange::ppe) && change.touches(StoreChange::items));

    // Two issues give one requirement, which takes its date and period from whichever falls due
    // first. The suit of 10 January 2025 with 12 months is due on 10 January 2026; the gloves of 1
    // February 2025 with 1 month are due on 1 March 2025 and win.
    auto mine = ppeItems(ivanov);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]->kind, u"siz"_s);
    EXPECT_EQ(mine[0]->title, u"Выдача СИЗ"_s);
    // The gloves, due on 1 March, come first.
    EXPECT_EQ(mine[0]->passedAt, day(2025, 2, 1));
    EXPECT_EQ(mine[0]->periodMonths, 1);
    EXPECT_EQ(*mine[0]->dueAt(), day(2025, 3, 1));
    EXPECT_EQ(store->item(own->id)->passedAt, own->passedAt);
    EXPECT_TRUE(ppeItems(petrov).empty()) << "a helmet until worn out has no date of replacement";

    // Giving all the gloves back: the suit drives the date now, and the log says so.
    store->returnPpe(PpeReturn{{}, {}, issued[1]->id, day(2025, 3, 10), 12, u"износ"_s});
    // Fetched again, since the vector from before the return still holds the earlier records.
    mine = ppeItems(ivanov);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]->passedAt, day(2025, 1, 10));
    EXPECT_EQ(mine[0]->periodMonths, 12);
    const auto log = store->changesFor(mine[0]->id);
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().text.contains(u"выдаче СИЗ")) << log.back().text.toStdString();

    // Everything survives a restart, and the requirement's mark with it.
    reopen();
    EXPECT_EQ(store->ppeIssues().size(), 3u);
    EXPECT_EQ(store->ppeReturns().size(), 1u);
    EXPECT_EQ(ppeItems(ivanov).size(), 1u);
    const auto lines = store->ppeRecordsFor(ivanov->id);
    EXPECT_EQ(lines.issues.size(), 2u);
    // The gloves' issue stays on record after a full return: 12 issued less 12 returned leaves 0
    // held. Only the amount held changes, which is why two issues are still counted above.
    EXPECT_EQ(lines.held(*lines.issues[1]), 0);

    // Deleting the suit's issue leaves nothing with a period: the requirement goes; undoing brings both back.
    const Deletion gone = store->deletePpeRecord(store->ppeRecordsFor(ivanov->id).issues[0]->id);
    EXPECT_TRUE(ppeItems(ivanov).empty());
    store->restore(gone);
    ASSERT_EQ(ppeItems(ivanov).size(), 1u);
    EXPECT_EQ(ppeItems(ivanov)[0]->passedAt, day(2025, 1, 10));
}

TEST_F(PpeStore, BadIssuesAndReturnsChangeNothing) {
    store->issuePpe({issue(ivanov, u"Костюм"_s, day(2025, 1, 10), 12, 2)});
    // Comparing the whole document at the end catches a partial change anywhere in the data, not
    // just in the lists of issues and returns.
    const QByteArray before = store->document();
    // Right in all but the person, so the refusal can only come from the unknown id.
    PpeIssue stranger = issue(ivanov, u"Костюм"_s, day(2025, 1, 10), 12);
    stranger.employeeId = u"nobody"_s;
    // A batch with one bad issue stores none of it.
    EXPECT_THROW(store->issuePpe({issue(petrov, u"Каска"_s, day(2025, 1, 1), 12), stranger}), FormatError);
    EXPECT_THROW(store->issuePpe({issue(petrov, u"Каска"_s, day(2025, 3, 16), 12)}), FormatError) << "tomorrow";
    const QString id = store->ppeIssues()[0]->id;
    // The issue above was for 2, so a return of 3 would leave less than nothing held.
    EXPECT_THROW(store->returnPpe(PpeReturn{{}, {}, id, day(2025, 2, 1), 3}), FormatError) << "more than was issued";
    EXPECT_THROW(store->returnPpe(PpeReturn{{}, {}, u"nothing"_s, day(2025, 2, 1), 1}), FormatError);
    EXPECT_EQ(store->document(), before);
}

TEST_F(PpeStore, NormsAreKeptPerPositionAndDepartmentAndFeedTheDueLines) {
    PpeNormSet set{{}, u"Сварщик"_s, {}, {{u"Костюм"_s, u"п. 1"_s, PpeKind::clothing, u"шт."_s, 1, 12}}};
    const PpeNormPtr saved = store->savePpeNormSet(set);
    EXPECT_FALSE(saved->id.isEmpty());
    // Differs from the saved position by a leading space and a small letter, and still counts as
    // the same one. The id in `set` is still empty, so this is an attempt at a new set and not an
    // edit of the saved one.
    set.position = u" сварщик"_s;
    EXPECT_THROW(store->savePpeNormSet(set), FormatError) << "a second set for the same position";
    const PpeNormPtr copy = store->copyPpeNormSet(saved->id, u"Слесарь"_s);
    EXPECT_EQ(copy->items, saved->items);

    // An import replaces the set of the same position and adds the rest, in one write.
    store->importPpeNorms({PpeNormSet{{},
                                      u"СВАРЩИК"_s,
                                      {},
                                      {{u"Костюм"_s, {}, PpeKind::clothing, u"шт."_s, 1, 12},
                                       {u"Перчатки"_s, {}, PpeKind::hands, u"пар"_s, 12, 12}}},
                           PpeNormSet{{}, u"Электрик"_s, {}, {{u"Каска"_s, {}, PpeKind::head, u"шт."_s, 1, 24}}}});
    // Three sets: the welder's, replaced through «СВАРЩИК» in capitals, the fitter's copy and the
    // electrician's.
    EXPECT_EQ(store->ppeNorms().size(), 3u);
    // The replaced set is still found under its old id, now with two items in place of one.
    EXPECT_EQ(store->ppeNormSet(saved->id)->items.size(), 2u);

    // The small first letter is deliberate: the issue must still match the norm's «Костюм», or the
    // suit's line below would have no date.
    store->issuePpe({issue(ivanov, u"костюм"_s, day(2025, 1, 10), 12)});
    const auto lines = store->ppeDueFor(ivanov->id);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].dueAt, day(2026, 1, 10));
    EXPECT_TRUE(lines[1].notIssued());
    // Items never issued are no deadline: the requirement follows the suit alone.
    ASSERT_EQ(ppeItems(ivanov).size(), 1u);
    EXPECT_EQ(*ppeItems(ivanov)[0]->dueAt(), day(2026, 1, 10));

    // The suit issued on 10 January 2025 falls due on 10 January 2026, inside this span, so it is
    // needed again: 1 for Иванов and 1 for Петров make 2.
    const auto need = store->ppeNeed(day(2025, 3, 15), day(2026, 3, 14));
    int gloves = 0, suits = 0;
    // Whatever is not gloves is added to the suits, so a helmet wrongly taken from the
    // electrician's norms, a position nobody here holds, would show up as a wrong count of suits.
    for (const PpeNeedLine& l : need)
        (l.item == u"Перчатки"_s ? gloves : suits) += l.quantity;
    EXPECT_EQ(gloves, 24) << "two welders, 12 pairs each, never issued";
    EXPECT_EQ(suits, 2) << "Иванов's due in January, Петров's never issued";

    EXPECT_TRUE(store->deletePpeNormSet(copy->id));
    // Deleting an id that is already gone answers false and does not throw.
    EXPECT_FALSE(store->deletePpeNormSet(copy->id));
    reopen();
    EXPECT_EQ(store->ppeNorms().size(), 2u);
}

TEST_F(PpeStore, DeletingAPersonTakesTheirRecordsAndUndoPutsThemBack) {
    store->issuePpe({issue(ivanov, u"Костюм"_s, day(2025, 1, 10), 12), issue(petrov, u"Костюм"_s, day(2025, 1, 11), 12)});
    // Index 0 is Иванов's suit, first in the batch, so the return hangs on the person about to be
    // deleted and has to go and come back with the issue.
    store->returnPpe(PpeReturn{{}, {}, store->ppeIssues()[0]->id, day(2025, 2, 1), 1});
    const Deletion gone = store->deleteEmployee(ivanov->id);
    EXPECT_EQ(store->ppeIssues().size(), 1u);
    EXPECT_TRUE(store->ppeReturns().empty());
    store->restore(gone);
    EXPECT_EQ(store->ppeIssues().size(), 2u);
    EXPECT_EQ(store->ppeReturns().size(), 1u);
    // The counts above could be right in memory alone; reopening shows that the undo was saved as
    // well.
    reopen();
    EXPECT_EQ(store->ppeIssues().size(), 2u);
    EXPECT_EQ(store->ppeReturns().size(), 1u);
}

TEST_F(PpeStore, BackupCarriesTheRecordsAndAMergeAddsIssuesAsItAddsRequirements) {
    store->savePpeNormSet(PpeNormSet{{}, u"Сварщик"_s, {}, {{u"Костюм"_s, {}, PpeKind::clothing, u"шт."_s, 1, 12}}});
    // The change is made on a copy and handed to the store, so that it goes through updateEmployee
    // and into the saved data.
    Employee sized = *ivanov;
    sized.clothingSize = u"52"_s;
    sized.height = u"176"_s;
    store->updateEmployee(sized);
    store->issuePpe({issue(ivanov, u"Костюм"_s, day(2025, 1, 10), 12, 2)});
    store->returnPpe(PpeReturn{{}, {}, store->ppeIssues()[0]->id, day(2025, 2, 1), 1});
    const QByteArray copy = Backup::toJson(*store);
    EXPECT_TRUE(copy.contains("\"ppeIssues\"") && copy.contains("\"clothingSize\": \"52\""));

    // Restoring the copy somewhere else gives the same records.
    test::TempDir other;
    AppStore restored(other.path(), &fixedNow);
    restored.load();
    Backup::apply(restored, Backup::parseBytes(copy, fixedNow()));
    EXPECT_EQ(restored.ppeIssues().size(), 1u);
    EXPECT_EQ(restored.ppeReturns().size(), 1u);
    EXPECT_EQ(restored.ppeNorms().size(), 1u);
    // Looked up by the id from the first store: applying a copy keeps people's ids, and the
    // records that refer to them stay attached.
    EXPECT_EQ(restored.employee(ivanov->id)->height, u"176"_s);

    // Merging into itself: same people, issues added again (as requirements are), norms not doubled, and still
    // one requirement driven by the records.
    const auto data = Backup::parseBytes(copy, fixedNow());
    Backup::merge(*store, data);
    // One issue and one return were in the store and the copy adds one of each, hence 2 and 2. The
    // norm set has the same position, so it stays single.
    EXPECT_EQ(store->ppeIssues().size(), 2u);
    EXPECT_EQ(store->ppeReturns().size(), 2u);
    EXPECT_EQ(store->ppeNorms().size(), 1u);
    EXPECT_EQ(ppeItems(ivanov).size(), 1u);
    // Taken after the merge and compared after a restart: the merged data must load and come out
    // again byte for byte.
    const QByteArray merged = store->document();
    reopen();
    EXPECT_EQ(store->document(), merged);

    // A copy without the new keys reads as before.
    EXPECT_TRUE(Backup::parseBytes(R"({"app":"tolvik","employees":[],"items":[],"changes":[]})", fixedNow())
                    .ppeIssues.empty());
}
