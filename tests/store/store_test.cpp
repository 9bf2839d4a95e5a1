#include "store/attachments.h"
#include "formats/backup.h"
#include "domain/errors.h"
#include "store/store.h"
#include "support/dates.h"
#include "support/memory_record_file.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

using namespace tolvik;
using tolvik::test::fixedNow;
using namespace Qt::StringLiterals;

namespace {

QString prefsPath(const QString& dir) {
    return QDir(dir).filePath(u"tolvik.sqlite3"_s);
}

// Writes raw entries the way an older or damaged installation could have left them.
void writeRaw(const QString& dir, const FileEntries& entries) {
    QDir().mkpath(dir);
    openRecordFile(prefsPath(dir))->writeAll(entries);
}

FileEntries readRaw(const QString& dir) {
    return openRecordFile(prefsPath(dir))->readAll();
}

QByteArray rawText(const FileEntries& e, const char* key) {
    return std::get<QByteArray>(e.at(QString::fromLatin1(key)));
}

ControlItem newItem(const QString& employeeId, const QString& title, DateTime passed, int months) {
    ControlItem i;
    i.id = newId();
    i.employeeId = employeeId;
    i.title = title;
    i.passedAt = passed;
    i.periodMonths = months;
    return i;
}

// A record file that fails on demand, to see what a full or broken disk does to the store.
class FlakyRecordFile : public test::MemoryRecordFile {
public:
    bool fail = false;
    int writes = 0;
    void write(const RecordWrite& change) override {
        if (fail)
            throw StoreError(u"на диске нет места"_s);
        ++writes;
        MemoryRecordFile::write(change);
    }
    bool holds(RecordTable table, const QString& text) const {
        return std::any_of(rows[int(table)].begin(), rows[int(table)].end(),
                           [&](const auto& row) { return row.second.contains(text.toUtf8()); });
    }
};

struct StoreFixture : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<AppStore> store = open();

    std::unique_ptr<AppStore> open() {
        auto s = std::make_unique<AppStore>(dir.path(), &fixedNow);
        s->load();
        return s;
    }
    // A second run of the program on the same data: release the first one's lock, then load afresh.
    std::unique_ptr<AppStore> reopen() {
        store.reset();
        return open();
    }
};

} // namespace

TEST_F(StoreFixture, FirstStartHasDefaults) {
    EXPECT_TRUE(store->employees().empty() && store->items().empty() && store->changes().empty());
    EXPECT_TRUE(store->org().isEmpty());
    EXPECT_FALSE(store->onboarded());
    EXPECT_TRUE(store->notifications());
    EXPECT_EQ(store->notifyDays(), (QList<int>{30, 7, 1}));
    EXPECT_TRUE(store->canWrite());
}

TEST_F(StoreFixture, EverythingSurvivesARestart) {
    auto e = store->addEmployee(u"  Иванов Иван \t"_s, u" Слесарь "_s);
    auto i = newItem(e->id, u"Медосмотр"_s, DateTime{2024, 3, 15}, 12);
    i.note = u"кабинет 5"_s;
    i.files = QStringList{u"скан.pdf"_s};
    store->saveItem(i);
    store->setOrg(u"  ООО Ромашка "_s);
    store->setNotifications(false);
    store->setNotifyDays({7, 30, 7});
    store->completeOnboarding();
    const QByteArray before = store->document();

    const FileEntries raw = readRaw(dir.path());
    EXPECT_EQ(rawText(raw, "lirva.notifyDays"), "30,7,7");
    EXPECT_EQ(rawText(raw, "lirva.org"), u"ООО Ромашка"_s.toUtf8());
    EXPECT_FALSE(raw.count(u"lirva.data.v1"_s)); // the records are rows of their own
    EXPECT_TRUE(before.startsWith(R"({"employees":[{"id":")"));

    auto again = reopen();
    EXPECT_EQ(again->document(), before);
    ASSERT_EQ(again->employees().size(), 1u);
    EXPECT_EQ(again->employees()[0]->name, u"Иванов Иван"_s);
    EXPECT_EQ(again->employees()[0]->position, u"Слесарь"_s);
    EXPECT_EQ(again->org(), u"ООО Ромашка"_s);
    EXPECT_FALSE(again->notifications());
    EXPECT_TRUE(again->onboarded());
    EXPECT_EQ(again->notifyDays(), (QList<int>{30, 7, 7}));
    EXPECT_EQ(again->items()[0]->files, QStringList{u"скан.pdf"_s});
    EXPECT_EQ(again->changesFor(i.id).size(), 1u);
}

TEST_F(StoreFixture, ADeletionTakenBackRestoresTheRecordsExactly) {
    const auto a = store->addEmployee(u"Абрамов"_s, u"Слесарь"_s);
    const auto b = store->addEmployee(u"Борисов"_s, QString());
    std::vector<ItemPtr> made;
    for (const auto& [owner, title] : {std::pair{a, u"Медосмотр"_s}, {b, u"СИЗ"_s}, {a, u"Обучение"_s}}) {
        auto i = newItem(owner->id, title, DateTime{2024, 3, 15}, 12);
        i.files = QStringList{u"скан.pdf"_s};
        made.push_back(store->saveItem(i));
        const QString file = Attachments::pathOf(dir.path(), i, u"скан.pdf"_s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("scan");
    }
    ControlItem edited = *made[2];
    edited.note = u"исправлено"_s;
    made[2] = store->saveItem(edited);
    const QByteArray before = store->document();
    const auto fileOf = [&](const ItemPtr& i) { return Attachments::pathOf(dir.path(), *i, u"скан.pdf"_s); };

    // An employee with two requirements: gone from the lists and the file, the files kept; then back in their
    // places, the same objects, the document as it was, change log included.
    const Deletion employee = store->deleteEmployee(a->id, AppStore::AttachedFiles::keepUntilPurge);
    EXPECT_EQ(store->employees(), (std::vector<EmployeePtr>{b}));
    EXPECT_EQ(store->items(), (std::vector<ItemPtr>{made[1]}));
    EXPECT_TRUE(QFile::exists(fileOf(made[0])) && QFile::exists(fileOf(made[2])));
    store->restore(employee);
    EXPECT_EQ(store->employees(), (std::vector<EmployeePtr>{a, b}));
    EXPECT_EQ(store->items(), made);
    EXPECT_EQ(store->document(), before);
    {
        // The rows went back to their places in the file too (read by a second copy while the first holds it).
        AppStore reader(dir.path(), &fixedNow);
        reader.load();
        EXPECT_EQ(reader.document(), before);
    }
    store->purge(employee); // the message ending after the undo deletes nothing in use
    EXPECT_TRUE(QFile::exists(fileOf(made[0])) && QFile::exists(fileOf(made[2])));

    // A requirement whose deletion stays: its files go only with purge.
    const Deletion item = store->deleteItem(made[1]->id, AppStore::AttachedFiles::keepUntilPurge);
    EXPECT_TRUE(QFile::exists(fileOf(made[1])));
    store->purge(item);
    EXPECT_FALSE(QFile::exists(fileOf(made[1])));
    EXPECT_TRUE(QFile::exists(fileOf(made[0])));

    const ItemPtr kept = made[0];
    auto reread = reopen();
    EXPECT_EQ(reread->items().size(), 2u);
    EXPECT_EQ(reread->changesFor(kept->id).size(), 1u);
    EXPECT_EQ(reread->changesFor(made[2]->id).size(), 2u);
}

// Edits find their requirement however the list moved since the last edit: after a removal shifted it, after
// the removed one came back, after a restart.
TEST_F(StoreFixture, EditsReachTheirRequirementAfterTheListMoved) {
    const auto a = store->addEmployee(u"Абрамов"_s, QString());
    std::vector<QString> ids;
    for (const QString& title : {u"Медосмотр"_s, u"СИЗ"_s, u"Обучение"_s})
        ids.push_back(store->saveItem(newItem(a->id, title, DateTime{2024, 3, 15}, 12))->id);
    const auto rename = [&](const QString& id, const QString& title) {
        ControlItem item = *store->item(id);
        item.title = title;
        store->saveItem(item);
    };
    const auto titles = [&] {
        QStringList out;
        for (const ItemPtr& i : store->items())
            out << i->title;
        return out;
    };
    rename(ids[2], u"Обучение 1"_s);
    const Deletion first = store->deleteItem(ids[0], AppStore::AttachedFiles::keepUntilPurge);
    rename(ids[2], u"Обучение 2"_s);
    EXPECT_EQ(titles(), (QStringList{u"СИЗ"_s, u"Обучение 2"_s}));
    store->restore(first);
    rename(ids[1], u"СИЗ 2"_s);
    rename(ids[0], u"Медосмотр 2"_s);
    EXPECT_EQ(titles(), (QStringList{u"Медосмотр 2"_s, u"СИЗ 2"_s, u"Обучение 2"_s}));
    store = reopen();
    rename(ids[2], u"Обучение 3"_s);
    EXPECT_EQ(titles(), (QStringList{u"Медосмотр 2"_s, u"СИЗ 2"_s, u"Обучение 3"_s}));
    EXPECT_EQ(store->items().size(), 3u);
    // Added after the lookups above: a new one is known at once, and the others stay where they are found.
    const QString added = store->saveItem(newItem(a->id, u"Инструктаж"_s, DateTime{2024, 3, 15}, 6))->id;
    rename(added, u"Инструктаж 2"_s);
    rename(ids[1], u"СИЗ 3"_s);
    store->restore(store->deleteItem(ids[1], AppStore::AttachedFiles::keepUntilPurge));
    rename(added, u"Инструктаж 3"_s);
    rename(ids[1], u"СИЗ 4"_s);
    EXPECT_EQ(titles(), (QStringList{u"Медосмотр 2"_s, u"СИЗ 4"_s, u"Обучение 3"_s, u"Инструктаж 3"_s}));
}

TEST_F(StoreFixture, NotifyDaysAsStored) {
    const std::pair<const char*, QList<int>> cases[] = {
        {"7,x,30", {7, 30}}, {"x", {}}, {"", {30, 7, 1}}, {"-1,+5,3", {-1, 5, 3}}, {"1,,2, 3,99999999999", {1, 2}},
    };
    for (const auto& [text, expected] : cases) {
        store.reset();
        writeRaw(dir.path(), {{u"lirva.notifyDays"_s, QByteArray(text)}});
        // Compared as std::vector: Qt 6.4's QList == hands memcmp a null pointer for empty lists (UBSan).
        const QList<int> read = open()->notifyDays();
        EXPECT_EQ(std::vector<int>(read.begin(), read.end()), std::vector<int>(expected.begin(), expected.end()))
            << text;
    }
}

namespace {

QStringList keptAside(const QString& dir) {
    return QDir(dir).entryList({u"unreadable-*.json"_s}, QDir::Files);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The next save replaces a document that could not be read whole. Everything that can be read of it is kept
// beside the data, once however often it is read, as a backup the program restores.
TEST_F(StoreFixture, DamagedDocumentIsKeptAsideOnceAsABackupThatRestores) {
    store.reset();
    const QByteArray doc = R"({"employees":[{"id":"a","name":"Иванов"},{"id":"b","name":"Петров"}],
        "items":[{"id":"1","employeeId":"a"},{"id":"2","employeeId":"b","periodMonths":"12"},{"id":"3","employeeId":"a"}],
        "changes":[{"itemId":"1","text":"создано: x"}]})";
    writeRaw(dir.path(), {{u"lirva.data.v1"_s, doc}, {u"lirva.org"_s, QByteArray("ООО")}});
    for (int n = 0; n < 3; ++n) {
        const auto s = open();
        EXPECT_EQ(s->employees().size(), 2u);
        ASSERT_EQ(s->items().size(), 1u); // read up to the fault, as the stored-data rules have it
        EXPECT_TRUE(s->changes().empty());
        ASSERT_TRUE(s->unreadData().has_value());
        const UnreadData& unread = *s->unreadData();
        EXPECT_EQ(unread.readItems, 1);
        EXPECT_EQ(unread.copyEmployees, 2);
        EXPECT_EQ(unread.copyItems, 2);
        EXPECT_TRUE(unread.restorable());
        EXPECT_TRUE(s->canWrite());
    }
    const QStringList aside = keptAside(dir.path());
    ASSERT_EQ(aside, QStringList{u"unreadable-2025-03-15-"_s +
                                 QString::fromLatin1(
                                     QCryptographicHash::hash(doc, QCryptographicHash::Sha256).toHex().left(16)) +
                                 u".json"_s});
    const QByteArray copyBytes = fileBytes(QDir(dir.path()).filePath(aside[0]));
    const BackupData copy = Backup::parseBytes(copyBytes, fixedNow());
    EXPECT_EQ(copy.org, u"ООО"_s);
    ASSERT_EQ(copy.items.size(), 2u);
    EXPECT_EQ(copy.items[1].id, u"3"_s);
    EXPECT_EQ(copy.changes.size(), 1u);
    // The record that could not be read stays in the file as it was, for whoever repairs it by hand.
    const QJsonArray unreadable = QJsonDocument::fromJson(copyBytes).object()[u"unreadable"_s].toArray();
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_EQ(unreadable[0].toObject()[u"periodMonths"_s].toString(), u"12"_s);

    // Restored, the data reads whole again: nothing more is kept aside.
    {
        const auto s = open();
        Backup::apply(*s, copy);
    }
    {
        const auto restored = open();
        EXPECT_EQ(restored->items().size(), 2u);
        EXPECT_FALSE(restored->unreadData().has_value());
        EXPECT_EQ(keptAside(dir.path()).size(), 1);
    }

    // Another damaged document gets a copy of its own. Not JSON at all, it is kept as its text.
    const QByteArray broken = R"({"employees":[{"id":"a","name":"Иванов"}],"items":[{"id":"i","empl)";
    writeRaw(dir.path(), {{u"lirva.data.v1"_s, broken}, {u"lirva.onboarded"_s, true}});
    const auto s = open();
    EXPECT_TRUE(s->employees().empty() && s->items().empty());
    EXPECT_TRUE(s->onboarded());
    ASSERT_TRUE(s->unreadData().has_value());
    EXPECT_FALSE(s->unreadData()->restorable());
    QStringList both = keptAside(dir.path());
    ASSERT_EQ(both.size(), 2);
    both.removeOne(aside[0]);
    const QByteArray text = fileBytes(QDir(dir.path()).filePath(both[0]));
    EXPECT_NO_THROW(Backup::parseBytes(text, fixedNow()));
    EXPECT_EQ(QJsonDocument::fromJson(text).object()[u"unreadable"_s].toArray()[0].toString(),
              QString::fromUtf8(broken));
}

TEST_F(StoreFixture, BadThirdItemKeepsWhatWasReadBeforeIt) {
    store.reset();
    const QByteArray doc = R"({"employees":[{"id":"a"},{"id":"b"}],
        "items":[{"id":"1","employeeId":"a"},{"id":"2","employeeId":"b"},{"id":"3"},{"id":"4","employeeId":"a"}],
        "changes":[{"itemId":"1","text":"создано: x"}]})";
    writeRaw(dir.path(), {{u"lirva.data.v1"_s, doc}, {u"lirva.notifyDays"_s, QByteArray("5")}});
    auto s = open();
    EXPECT_EQ(s->employees().size(), 2u);
    ASSERT_EQ(s->items().size(), 2u);
    EXPECT_EQ(s->items()[1]->id, u"2"_s);
    EXPECT_TRUE(s->changes().empty());
    EXPECT_EQ(s->notifyDays(), QList<int>{5});
}

TEST_F(StoreFixture, DeeplyNestedDocumentDoesNotCrash) {
    store.reset();
    writeRaw(dir.path(), {{u"lirva.data.v1"_s, QByteArray(200000, '[')}});
    EXPECT_TRUE(open()->employees().empty());
}

TEST_F(StoreFixture, QueriesOrderByDueDate) {
    auto e = store->addEmployee(u"A"_s, {});
    auto may = newItem(e->id, u"май"_s, DateTime{2024, 5, 10}, 12);
    auto none = newItem(e->id, u"без срока"_s, DateTime{2024, 1, 1}, 0);
    auto april = newItem(e->id, u"апрель"_s, DateTime{2024, 4, 1}, 12);
    auto far = newItem(e->id, u"далеко"_s, DateTime{9998, 6, 1}, 12); // due after 1 January 9999
    auto other = newItem(u"x"_s, u"чужое"_s, DateTime{2020, 1, 1}, 1);
    auto sameDay = newItem(e->id, u"май2"_s, DateTime{2024, 5, 10}, 12); // due with «май»: stays in stored order
    store->saveImported(RecordBatch{{}, {sameDay, may, none, april, far, other}});

    auto titles = [](const std::vector<ItemPtr>& list) {
        QStringList t;
        for (const auto& i : list)
            t << i->title;
        return t.join(u","_s);
    };
    EXPECT_EQ(titles(store->sortedItems()), u"чужое,апрель,май2,май,далеко,без срока"_s);
    EXPECT_EQ(titles(store->itemsFor(e->id)), u"апрель,май2,май,без срока,далеко"_s);
    EXPECT_TRUE(store->itemsFor(u"nobody"_s).empty());
    const auto grouped = store->itemsByEmployee();
    EXPECT_EQ(titles(grouped.at(e->id)), titles(store->itemsFor(e->id)));
    EXPECT_EQ(titles(grouped.at(u"x"_s)), u"чужое"_s);
    EXPECT_EQ(store->employee(e->id), e);
    EXPECT_EQ(store->employee(u"nobody"_s), nullptr);
}

// Going through every requirement with its person: the same order as sortedItems, the first of two people with
// one id, nobody for a requirement whose person is gone; the same again once the records are read from the file,
// where a requirement and its person share the text of the id.
TEST_F(StoreFixture, EveryRequirementComesWithItsPerson) {
    const std::vector<Employee> people{{u"p1"_s, u"Первый"_s, {}, {}},
                                       {u"p1"_s, u"Второй с тем же id"_s, {}, {}},
                                       {u"p10"_s, u"Третий"_s, {}, {}}};
    std::vector<ControlItem> items{newItem(u"p1"_s, u"май"_s, DateTime{2024, 5, 10}, 12),
                                   newItem(u"p10"_s, u"апрель"_s, DateTime{2024, 4, 1}, 12),
                                   newItem(u"gone"_s, u"ничьё"_s, DateTime{2020, 1, 1}, 1),
                                   newItem(u"p10"_s, u"без срока"_s, DateTime{2024, 1, 1}, 0),
                                   newItem(u"p1"_s, u"июнь"_s, DateTime{2024, 6, 1}, 12)};
    store->replaceAll(people, items, {}, QString());
    const auto check = [](const AppStore& s) {
        const std::vector<DueRow> rows = s.sortedRows();
        const std::vector<ItemPtr> sorted = s.sortedItems();
        ASSERT_EQ(rows.size(), sorted.size());
        QStringList seen;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].item, sorted[i].get());
            seen << rows[i].item->title + u":"_s + (rows[i].person ? rows[i].person->name : u"—"_s);
        }
        EXPECT_EQ(seen.join(u", "_s), u"ничьё:—, апрель:Третий, май:Первый, июнь:Первый, без срока:Третий"_s);
    };
    check(*store);
    store = reopen();
    check(*store);
}

// Texts that many records repeat are kept once in memory when read: every record still reads back as saved,
// whether its words are among the first few, past them, or differ from another only in a letter or a length.
TEST_F(StoreFixture, RepeatedTextsReadBackAsSaved) {
    std::vector<Employee> people;
    std::vector<ControlItem> items;
    for (int p = 0; p < 12; ++p)
        people.push_back({u"p"_s + QString::number(p), u"Сотрудник %1"_s.arg(p), u"Должность %1"_s.arg(p % 40), {}});
    const QStringList titles{u"Обучение"_s, u"Обучениe"_s /* Latin e */, u"Обучение "_s, u"Обучени"_s, QString()};
    for (int i = 0; i < 300; ++i) {
        // People's ids that are prefixes of one another, alternating and repeating.
        const QString person = u"p"_s + QString::number(i % 3 == 0 ? 1 : (i % 3 == 1 ? 10 : 11));
        ControlItem item = newItem(person, titles[i % titles.size()] + (i >= 100 ? QString::number(i % 50) : QString()),
                                   DateTime{2024, 1 + i % 12, 1}, i % 24);
        item.kind = i % 7 ? u"medosmotr"_s : u"medosmotr2"_s;
        items.push_back(item);
    }
    store->replaceAll(people, items, {}, QString());
    store = reopen();
    ASSERT_EQ(store->items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const ControlItem& read = *store->items()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(read.employeeId, items[i].employeeId);
        EXPECT_EQ(read.title, items[i].title);
        EXPECT_EQ(read.kind, items[i].kind);
    }
    for (size_t p = 0; p < people.size(); ++p)
        EXPECT_EQ(store->employees()[p]->position, people[p].position);
}

TEST_F(StoreFixture, ChangeLogTexts) {
    auto e = store->addEmployee(u"A"_s, {});
    auto i = newItem(e->id, u"Медосмотр"_s, DateTime{2024, 3, 15}, 12);
    store->saveItem(i);

    auto edit = [&](auto change) {
        change(i);
        store->saveItem(i);
    };
    edit([](ControlItem& x) { x.passedAt = DateTime{2025, 3, 20, 10}, x.periodMonths = 24; });
    edit([](ControlItem& x) { x.note = u"кабинет 5"_s; });
    edit([](ControlItem& x) { x.note.clear(); });
    edit([](ControlItem& x) { x.kind = u"psycho"_s, x.files << u"a.pdf"_s; }); // not logged
    edit([](ControlItem& x) { x.passedAt.hour = 15; });                        // same date: not logged
    edit([](ControlItem& x) { x.title = u"Периодический медосмотр"_s; });
    store->saveItem(i); // saved again unchanged: nothing to log

    const auto log = store->changesFor(i.id);
    QStringList texts;
    for (const auto& c : log)
        texts << c.text;
    EXPECT_EQ(texts, (QStringList{
                         u"название «Медосмотр» → «Периодический медосмотр»"_s,
                         u"заметка удалена"_s,
                         u"заметка изменена"_s,
                         u"дата прохождения 15.03.2024 → 20.03.2025; периодичность 1 год → 2 года"_s,
                         u"создано: Медосмотр"_s,
                     }));
    EXPECT_EQ(log.back().itemId, i.id);
    EXPECT_EQ(log.back().employeeId, e->id);
    EXPECT_EQ(log.back().at, fixedNow());
    EXPECT_TRUE(store->changesFor(u"nothing"_s).empty());

    // The edit replaces the stored record: a new object in its place, the one handed out before unchanged.
    const ItemPtr held = store->item(i.id);
    ControlItem copy = *held;
    copy.periodMonths = 6;
    const ItemPtr saved = store->saveItem(copy);
    EXPECT_EQ(store->changesFor(i.id).front().text, u"периодичность 2 года → 6 месяцев"_s);
    EXPECT_EQ(store->items()[0], saved);
    EXPECT_EQ(held->periodMonths, 24);
}

TEST_F(StoreFixture, ChangeLogKeepsTheNewest500) {
    auto e = store->addEmployee(u"A"_s, {});
    std::vector<ChangeRecord> old;
    for (int n = 0; n < AppStore::kMaxChanges; ++n)
        old.push_back(ChangeRecord{u"old"_s, e->id, fixedNow(), QString::number(n)});
    store->replaceAll({*e}, {}, old, QString());
    store->saveItem(newItem(e->id, u"новое"_s, DateTime{2024, 1, 1}, 12));
    ASSERT_EQ(store->changes().size(), 500u);
    EXPECT_EQ(store->changes().front().text, u"1"_s);
    EXPECT_EQ(store->changes().back().text, u"создано: новое"_s);
    EXPECT_EQ(reopen()->changes().size(), 500u);
}

TEST_F(StoreFixture, DeletingAnEmployeeTakesRequirementsAndFolders) {
    auto keep = store->addEmployee(u"Остаётся"_s, {});
    auto gone = store->addEmployee(u"Уходит"_s, {});
    auto a = newItem(gone->id, u"a"_s, DateTime{2024, 1, 1}, 12);
    auto b = newItem(gone->id, u"b"_s, DateTime{2024, 1, 1}, 12);
    auto c = newItem(keep->id, u"c"_s, DateTime{2024, 1, 1}, 12);
    for (auto* i : {&a, &c})
        i->files = QStringList{u"скан.pdf"_s};
    for (const auto& i : {a, b, c})
        store->saveItem(i);
    for (const auto& i : {a, c}) {
        const QString folder = dir.path() + u"/files/"_s + i.id;
        QDir().mkpath(folder);
        QFile f(folder + u"/скан.pdf"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pdf");
    }

    QSignalSpy spy(store.get(), &AppStore::changed);
    store->deleteEmployee(gone->id);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->employees().size(), 1u);
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items()[0]->id, c.id);
    EXPECT_FALSE(QDir(dir.path() + u"/files/"_s + a.id).exists());
    EXPECT_TRUE(QFile::exists(dir.path() + u"/files/"_s + c.id + u"/скан.pdf"_s));
    EXPECT_EQ(store->changesFor(a.id).size(), 1u); // the log remembers deleted requirements

    store->deleteItem(c.id);
    EXPECT_TRUE(store->items().empty());
    EXPECT_FALSE(QDir(dir.path() + u"/files/"_s + c.id).exists());
    store->deleteItem(u"unknown"_s);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(StoreFixture, DemoDataAndOnboardingWriteOnlyWhenThereIsSomethingToDo) {
    QSignalSpy spy(store.get(), &AppStore::changed);
    store->seedDemo();
    ASSERT_EQ(store->employees().size(), 3u);
    ASSERT_EQ(store->items().size(), 4u);
    EXPECT_TRUE(store->changes().empty());
    EXPECT_EQ(store->items()[0]->employeeId, store->employees()[0]->id);
    EXPECT_EQ(store->items()[1]->employeeId, store->employees()[0]->id);
    EXPECT_EQ(store->items()[3]->employeeId, store->employees()[2]->id);
    EXPECT_EQ(store->items()[1]->passedAt, (DateTime{2022, 4, 15}));
    EXPECT_EQ(store->items()[0]->daysLeft(fixedNow()), 0);
    store->seedDemo();
    store->completeOnboarding();
    store->completeOnboarding();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(StoreFixture, FailedWriteKeepsTheChangeAndDoesNotNotify) {
    auto flaky = std::make_unique<FlakyRecordFile>();
    FlakyRecordFile* prefs = flaky.get();
    store = std::make_unique<AppStore>(dir.path(), &fixedNow);
    store->setRecordFile(std::move(flaky));
    store->load();
    QSignalSpy spy(store.get(), &AppStore::changed);
    prefs->fail = true;
    EXPECT_THROW(store->addEmployee(u"Иванов"_s, {}), StoreError);
    EXPECT_EQ(store->employees().size(), 1u);
    EXPECT_EQ(spy.count(), 0);
    prefs->fail = false;
    store->setOrg(u"ООО"_s); // the next change writes everything, the earlier employee included
    EXPECT_EQ(prefs->writes, 1);
    EXPECT_EQ(prefs->stored.size(), 4u); // every setting
    EXPECT_TRUE(prefs->holds(RecordTable::employees, u"Иванов"_s));
}

TEST_F(StoreFixture, OnboardingRepeatedAfterAFailedSaveSaves) {
    auto flaky = std::make_unique<FlakyRecordFile>();
    FlakyRecordFile* prefs = flaky.get();
    store = std::make_unique<AppStore>(dir.path(), &fixedNow);
    store->setRecordFile(std::move(flaky));
    store->load();
    QSignalSpy spy(store.get(), &AppStore::changed);
    prefs->fail = true;
    EXPECT_THROW(store->seedDemo(), StoreError);
    EXPECT_THROW(store->completeOnboarding(), StoreError);
    prefs->fail = false;
    // The same button pressed again: the demo data is already in memory, and the flag too, yet both are saved.
    store->seedDemo();
    store->completeOnboarding();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(std::get<bool>(prefs->stored.at(u"lirva.onboarded"_s)), true);
    EXPECT_TRUE(prefs->holds(RecordTable::employees, u"Иванов"_s));
}

TEST_F(StoreFixture, SecondCopyMayReadButNotWrite) {
    store->addEmployee(u"Иванов"_s, {});
    AppStore second(dir.path(), &fixedNow);
    second.load();
    EXPECT_EQ(second.employees().size(), 1u);
    EXPECT_FALSE(second.canWrite());
    try {
        second.addEmployee(u"Петров"_s, {});
        FAIL() << "a second writer must be refused";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(u"другой копии"_s));
    }
    EXPECT_EQ(reopen()->employees().size(), 1u);
}

TEST_F(StoreFixture, SecondCopyWritesOnceTheFirstIsClosedUnlessThatSavedMeanwhile) {
    store->addEmployee(u"Иванов"_s, {});
    {
        AppStore second(dir.path(), &fixedNow);
        second.load();
        EXPECT_THROW(second.setOrg(u"ООО"_s), StoreError);
        store.reset(); // the user closes the other copy and tries again
        second.setOrg(u"ООО"_s);
        EXPECT_TRUE(second.canWrite());
    }
    EXPECT_EQ(reopen()->org(), u"ООО"_s);

    store = open();
    AppStore third(dir.path(), &fixedNow);
    third.load();
    store->addEmployee(u"Петров"_s, {}); // saved by the first copy after the third read the data
    store.reset();
    try {
        third.setOrg(u"АО"_s);
        FAIL() << "a copy that read older data took over and undid a save";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), u"данные изменены в другой копии Толвика; перезапустите Толвик"_s);
    }
    const auto fresh = reopen(); // the refused copy left the folder free
    EXPECT_EQ(fresh->employees().size(), 2u);
    EXPECT_EQ(fresh->org(), u"ООО"_s);
}

// A copy killed while it wrote the lock file leaves one without the owner's details. Once it is a few seconds
// old nobody is writing it any more: the next start takes the folder instead of opening it read-only for good.
TEST(StoreFile, LockFileLeftHalfWrittenIsTakenOverOnceItIsOld) {
    struct Case {
        QByteArray content;
        int ageSeconds;
        bool writable;
    };
    for (const Case& c : {Case{"", 60, true}, Case{"12", 3600, true}, Case{"", 0, false}}) {
        SCOPED_TRACE(c.ageSeconds);
        test::TempDir dir;
        QFile lock(dir.file(u"tolvik.lock"_s));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(c.content);
        lock.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSeconds), QFileDevice::FileModificationTime);
        lock.close();
        AppStore s(dir.path(), &fixedNow);
        s.load();
        EXPECT_EQ(s.canWrite(), c.writable);
        if (c.writable) {
            s.addEmployee(u"Иванов"_s, {});
            AppStore second(dir.path(), &fixedNow); // the lock is now held, with its details, by `s`
            second.load();
            EXPECT_FALSE(second.canWrite());
        }
    }
}

TEST(StoreFile, UnopenableFileIsAnErrorNotAnEmptyStart) {
    test::TempDir dir;
    QFile garbage(dir.file(u"tolvik.sqlite3"_s));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(70000, 'x'));
    garbage.close();
    AppStore s(dir.path(), &fixedNow);
    EXPECT_THROW(s.load(), StoreError);
}

// Rows as another program may have put them: the document as text rather than bytes, a number for the name.
TEST(StoreFile, StoredValuesOfAnyTypeAreRead) {
    test::TempDir dir;
    writeRaw(dir.path(), {{u"lirva.onboarded"_s, true}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(prefsPath(dir.path()).toUtf8().constData(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db,
                                "INSERT OR REPLACE INTO prefs(key, value, is_flag) VALUES "
                                "('lirva.org', 42, 0), "
                                "('lirva.data.v1', '{\"employees\": [{\"id\": \"a\", \"name\": \"Иванов\"}]}', 0)",
                                nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    AppStore s(dir.path(), &fixedNow);
    s.load();
    EXPECT_EQ(s.org(), u"42"_s);
    EXPECT_TRUE(s.onboarded());
    ASSERT_EQ(s.employees().size(), 1u);
    EXPECT_EQ(s.employees()[0]->name, u"Иванов"_s);
}

// Saves rely on the program's own table: without "key" as the primary key every save would add a whole copy of
// the data, and a trigger could change or refuse what is written. Such a file is refused, and left as it was.
TEST(StoreFile, FileOfAnotherLayoutIsRefusedAndLeftAsItWas) {
    const char* layouts[] = {
        "CREATE TABLE prefs(key TEXT, value BLOB NOT NULL, is_flag INTEGER NOT NULL)",
        "CREATE TABLE prefs(key TEXT PRIMARY KEY, value BLOB, is_flag INTEGER)",
        "CREATE TABLE prefs(name TEXT PRIMARY KEY, value BLOB NOT NULL, is_flag INTEGER NOT NULL)",
        "CREATE TABLE prefs(key TEXT PRIMARY KEY, value BLOB NOT NULL, is_flag INTEGER NOT NULL, extra TEXT)",
        "CREATE TABLE prefs(key TEXT PRIMARY KEY, value BLOB NOT NULL, is_flag INTEGER NOT NULL);"
        "CREATE TRIGGER keep AFTER INSERT ON prefs BEGIN DELETE FROM prefs WHERE key <> NEW.key; END",
        "CREATE TABLE p(key TEXT PRIMARY KEY, value BLOB NOT NULL, is_flag INTEGER NOT NULL);"
        "CREATE VIEW prefs AS SELECT * FROM p",
    };
    for (const char* layout : layouts) {
        test::TempDir dir;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(prefsPath(dir.path()).toUtf8().constData(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db, layout, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << layout;
        const QByteArray before = fileBytes(prefsPath(dir.path()));
        AppStore s(dir.path(), &fixedNow);
        try {
            s.load();
            ADD_FAILURE() << "opened a file of another layout: " << layout;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.message(), u"Не удалось открыть файл данных «"_s +
                                       QDir::toNativeSeparators(prefsPath(dir.path())) +
                                       u"»: в нём не таблица Толвика (файл создан другой программой или изменён "
                                       u"вручную)"_s)
                << layout;
        }
        EXPECT_EQ(fileBytes(prefsPath(dir.path())), before) << layout;
    }
}

// A save refused half-way in a way SQLite does not undo by itself (a trigger refuses one row after others went in)
// must still end its transaction: otherwise every later save fails until the program is restarted.
TEST_F(StoreFixture, SaveRefusedHalfWayLeavesLaterSavesFree) {
    const auto ivanov = store->addEmployee(u"Иванов"_s, {});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(prefsPath(dir.path()).toUtf8().constData(), &db), SQLITE_OK);
    // The rows go in before the entries: the employees are written before the organisation is refused.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'lirva.org' AND "
                           "CAST(NEW.value AS TEXT) = 'отказ' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_THROW(store->replaceAll({*ivanov, Employee{newId(), u"Петров"_s, {}, {}}}, {}, {}, u"отказ"_s), StoreError);
    ASSERT_NO_THROW(store->setOrg(u"АО"_s));
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto again = reopen();
    EXPECT_EQ(again->org(), u"АО"_s);
    EXPECT_EQ(again->employees().size(), 2u);
}

// A writer process saves in a loop and is killed at random moments, 50 times; every time the data must load and
// hold a whole state: the employees 0..n-1, each with its requirement, where n is the last count the writer
// reported as saved, or one more when the kill fell between a finished save and its report. Never fewer than before
// the round began.
TEST(StoreFile, KillDuringWritesLeavesAWholeState) {
    test::TempDir dir;
    std::mt19937 random(20261215);
    int before = 0;
    for (int round = 0; round < 50; ++round) {
        QProcess writer;
        writer.start(QString::fromUtf8(TOLVIK_HELPER_store_writer), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted());
        ASSERT_TRUE(writer.waitForReadyRead(30000));
        QThread::msleep(1 + random() % 150);
        writer.kill(); // SIGKILL, or TerminateProcess on Windows: no chance to finish anything
        writer.waitForFinished();
        const QList<QByteArray> lines = writer.readAllStandardOutput().trimmed().split('\n');
        const int reported = lines.last().toInt();

        AppStore s(dir.path(), &fixedNow);
        ASSERT_NO_THROW(s.load());
        const int count = int(s.employees().size());
        ASSERT_GE(count, std::max(reported, before)) << "round " << round;
        ASSERT_LE(count, reported + 1) << "round " << round;
        before = count;
        ASSERT_EQ(s.items().size(), s.employees().size()) << "round " << round;
        for (size_t n = 0; n < s.employees().size(); ++n) {
            ASSERT_EQ(s.employees()[n]->name, QString::number(n)) << "round " << round;
            ASSERT_EQ(s.items()[n]->title, QString::number(n)) << "round " << round;
            ASSERT_EQ(s.items()[n]->employeeId, s.employees()[n]->id) << "round " << round;
        }
    }
}
