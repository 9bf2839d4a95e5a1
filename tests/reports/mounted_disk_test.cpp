// Real failing disks: a small RAM disk mounted for the test, filled by the program itself or made read-only.
// Mounting needs root (or CAP_SYS_ADMIN); where that is not given the tests say so and skip, and the
// fault-injecting backend and the folder-is-a-file cases of the other tests cover the same paths.
#include "domain/errors.h"
#include "formats/export.h"
#include "formats/registry.h"
#include "formats/save_io.h"
#include "store/attachments.h"
#include "store/store.h"
#include "support/fake_platform.h"
#include "support/outputs.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

#ifdef Q_OS_LINUX
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

const DateTime kNow{2025, 3, 7, 12, 0, 0};

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// tmpfs of a given size at `where`, unmounted on destruction.
class SmallDisk {
public:
    SmallDisk(const QString& where, int kib)
        : m_where(where.toLocal8Bit()) {
        QDir().mkpath(where);
#ifdef Q_OS_LINUX
        m_mounted =
            ::mount("tolvik-test", m_where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options(kib).constData()) == 0;
        if (!m_mounted)
            m_why = std::strerror(errno);
#else
        Q_UNUSED(kib);
        m_why = "tmpfs is a Linux facility";
#endif
    }
    ~SmallDisk() {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const {
        return m_mounted;
    }
    const std::string& why() const {
        return m_why;
    }
    // Remounts the disk read-only or writable again; nothing may be open for writing on it to go read-only.
    bool setReadOnly(bool readOnly) {
#ifdef Q_OS_LINUX
        return ::mount("tolvik-test", m_where.constData(), "tmpfs",
                       MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
#else
        Q_UNUSED(readOnly);
        return false;
#endif
    }

private:
    static QByteArray options(int kib) {
        return "size=" + QByteArray::number(kib) + "k";
    }

    QByteArray m_where;
    bool m_mounted = false;
    std::string m_why;
};

// Leaves about `kib` KiB free on the disk by filling the rest with one file the test can delete later.
void leaveFree(const QString& path, int kib) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(64 * 1024, 'x');
    while (file.write(block) == block.size()) {
    }
    ASSERT_TRUE(file.resize(std::max<qint64>(0, file.size() - qint64(kib) * 1024)));
}

// A data folder on a fresh small disk that already holds one saved start, as after a day's work.
struct DiskWithData {
    test::TempDir base;
    SmallDisk disk{base.file(u"disk"_s), 4096};
    QString data = base.file(u"disk/Tolvik"_s);
    QString ballast = base.file(u"disk/ballast"_s);
    DiskWithData() {
        if (!disk.mounted())
            return;
        AppStore store(data, [] { return kNow; });
        store.load();
        store.setOrg(u"ООО «Ромашка»"_s);
    }
};

// Adds an employee to the data and copies `files` of it to `to` while the program still has it open: the last
// save is then only in the database's log.
void copyWhileWriting(const DiskWithData& d, const QString& to, const QStringList& files) {
    AppStore store(d.data, [] { return kNow; });
    store.load();
    store.addEmployee(u"Иванов Иван"_s, u"Токарь"_s);
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(d.data + u'/' + name, to + u'/' + name)) << name.toStdString();
}

} // namespace

TEST(FullDisk, ManySmallSavesOnANearlyFullDisk) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    leaveFree(d.ballast, 512);
    AppStore store(d.data, [] { return kNow; });
    store.load();
    // Every save adds its pages to the database's log; the log of earlier saves must not be what fills the disk.
    for (int n = 0; n < 100; ++n)
        ASSERT_NO_THROW(store.setOrg(u"ООО «Ромашка-%1»"_s.arg(n))) << "save " << n;
    AppStore reader(d.data, [] { return kNow; });
    reader.load();
    EXPECT_EQ(reader.org(), u"ООО «Ромашка-99»"_s);
}

TEST(FullDisk, NothingIsReportedSavedAndTheNextChangeSavesAllOnceThereIsRoom) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    leaveFree(d.ballast, 512);
    int accepted = 0;
    {
        AppStore store(d.data, [] { return kNow; });
        store.load();
        QSignalSpy saved(&store, &AppStore::changed);
        // Each person takes some 8 KB of rows: the disk runs out.
        QString why;
        for (int n = 0; n < 1000 && why.isEmpty(); ++n) {
            try {
                store.addEmployee(u"Сотрудник %1 "_s.arg(n) + QString(4000, u'ж'), u"Слесарь"_s);
                ++accepted;
            } catch (const StoreError& e) {
                why = e.message();
            }
        }
        ASSERT_FALSE(why.isEmpty()) << "the disk never ran out";
        EXPECT_EQ(why, u"на диске нет места"_s);
        EXPECT_GT(accepted, 0);
        EXPECT_EQ(saved.count(), accepted);
        EXPECT_EQ(store.employees().size(), size_t(accepted + 1)); // the refused change stays on screen

        // Another copy of the program reads exactly what was saved: the refused employee is not there.
        {
            AppStore reader(d.data, [] { return kNow; });
            reader.load();
            EXPECT_EQ(reader.employees().size(), size_t(accepted));
        }

        // Still full: the next change is refused too, and still nothing is lost from memory.
        EXPECT_THROW(store.setOrg(u"ООО «Лютик»"_s), StoreError);
        EXPECT_EQ(store.org(), u"ООО «Лютик»"_s);

        ASSERT_TRUE(QFile::remove(d.ballast)); // the user makes room
        store.setNotifyDays({30, 7});
        EXPECT_EQ(saved.count(), accepted + 1);
    }
    AppStore reread(d.data, [] { return kNow; });
    reread.load();
    ASSERT_EQ(reread.employees().size(), size_t(accepted + 1));
    EXPECT_TRUE(reread.employees().back()->name.startsWith(u"Сотрудник %1 "_s.arg(accepted)));
    EXPECT_EQ(reread.org(), u"ООО «Лютик»"_s);
    EXPECT_EQ(reread.notifyDays(), (QList<int>{30, 7}));
}

// The data is whole; only saving has no room. Reading must go on, and a save must say why it is refused.
TEST(FullDisk, DataIsReadWithoutRoomAndSavedOnceThereIsRoom) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    {
        AppStore store(d.data, [] { return kNow; });
        store.load();
        store.addEmployee(u"Иванов Иван"_s, u"Токарь"_s);
    }
    leaveFree(d.ballast, 4);
    AppStore store(d.data, [] { return kNow; });
    ASSERT_NO_THROW(store.load());
    EXPECT_EQ(store.org(), u"ООО «Ромашка»"_s);
    ASSERT_EQ(store.employees().size(), 1u);
    EXPECT_FALSE(store.canWrite());
    {
        AppStore reader(d.data, [] { return kNow; }); // the command line beside the program
        ASSERT_NO_THROW(reader.load());
        EXPECT_EQ(reader.employees().size(), 1u);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.setOrg(u"ООО «Лютик»"_s);
            FAIL() << "saved on a full disk";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.message(), u"на диске нет места"_s);
        }
    }

    ASSERT_TRUE(QFile::remove(d.ballast)); // the user makes room
    store.addEmployee(u"Петров Пётр"_s, u"Слесарь"_s);
    EXPECT_TRUE(store.canWrite());
    AppStore reread(d.data, [] { return kNow; });
    reread.load();
    EXPECT_EQ(reread.org(), u"ООО «Лютик»"_s);
    EXPECT_EQ(reread.employees().size(), 2u);
}

// The list as it is exported, written into the file as it is made: the failure names the file and the reason.
TEST(FullDisk, ExportThatDoesNotFitNamesItsFile) {
    test::TempDir base;
    SmallDisk disk(base.file(u"disk"_s), 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    AppStore store(base.file(u"data"_s), [] { return kNow; });
    store.load();
    std::vector<ControlItem> items(20000);
    for (int n = 0; n < 20000; ++n) {
        ControlItem& item = items[size_t(n)];
        item.id = newId();
        item.title = u"Периодический медицинский осмотр %1"_s.arg(n);
        item.periodMonths = 12;
    }
    store.replaceAll({}, std::move(items), {}, QString());
    const QString target = base.file(u"disk/tolvik-2025-03-07.csv"_s);
    try {
        writeFileAtomically(target, [&](QIODevice& file) { Exporter::writeCsv(store, kNow, file); });
        FAIL() << "a list larger than the disk was written";
    } catch (const IoError& e) {
        EXPECT_EQ(e.message(), u"Не удалось записать файл «tolvik-2025-03-07.csv»: на диске нет места."_s);
    }
    EXPECT_EQ(QDir(base.file(u"disk"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Small outputs on a disk with no room, or room for only part of them: each is whole, or refused with the reason
// and the previous file of that name untouched (the last buffered bytes once went unchecked: an empty or cut
// file in place of the old one, reported as saved).
TEST(FullDisk, SmallOutputsAreWholeOrRefusedKeepingThePreviousFile) {
    test::TempDir base;
    SmallDisk disk(base.file(u"disk"_s), 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    AppStore store(base.file(u"data"_s), [] { return kNow; });
    store.load();
    test::addPeopleForOutputs(store);
    const QString ballast = base.file(u"disk/ballast"_s);
    for (const test::OutputUnderTest& output : test::outputsOf(store, kNow)) {
        SCOPED_TRACE(output.fileName.toStdString());
        const QString target = base.file(u"disk/"_s + output.fileName);
        QFile::remove(ballast);
        QFile::remove(target);
        writeFileAtomically(target, QByteArray("previous"));
        writeFileAtomically(target, output.write); // room enough: the file as it should be
        const QByteArray whole = readFile(target);
        const int pages = int((whole.size() + 4095) / 4096);
        for (int freeKib = 0; freeKib <= pages * 4 + 4; freeKib += 4) {
            QFile::remove(ballast);
            writeFileAtomically(target, QByteArray("previous"));
            leaveFree(ballast, freeKib);
            try {
                writeFileAtomically(target, output.write);
                EXPECT_TRUE(test::isWhole(output, readFile(target), whole)) << freeKib << " KiB free";
            } catch (const IoError& e) {
                EXPECT_TRUE(e.message().endsWith(u"на диске нет места."_s)) << e.message().toStdString();
                EXPECT_EQ(readFile(target), "previous") << freeKib << " KiB free";
            }
            for (const QString& name : QDir(base.file(u"disk"_s)).entryList(QDir::Files | QDir::Hidden))
                EXPECT_TRUE(name == u"ballast"_s ||
                            (!name.contains(u".tolvik"_s) && name.startsWith(u"tolvik"_s) && name.count(u'.') == 1))
                    << "left behind: " << name.toStdString();
        }
    }
}

// A register file of several parts that does not fit: the earlier set stays whole, no part of the new one is
// left, nothing beside it.
TEST(FullDisk, RegisterSetThatDoesNotFitLeavesTheEarlierSet) {
    test::TempDir base;
    SmallDisk disk(base.file(u"disk"_s), 32768);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    std::vector<RegistryRecord> records;
    for (int n = 0; n < 11'000; ++n) {
        RegistryRecord r;
        r.worker = RegistryPerson{u"Иванов"_s, u"Иван"_s, u"Иванович"_s, u"11223344595"_s, u"Слесарь"_s, {}};
        r.employer = RegistryEmployer{u"7707083893"_s, u"ООО «Ромашка»"_s};
        r.trainer = r.employer;
        r.programId = 3;
        r.date = DateTime::localDate(2026, 3, 2);
        r.protocolNumber = u"7"_s;
        r.programTitle = u"Программа"_s;
        records.push_back(r);
    }
    const QString path = base.file(u"disk/reg.xml"_s);
    const QStringList parts = writeRegistry(records, path).paths;
    ASSERT_EQ(parts.size(), 3);
    QList<QByteArray> before;
    for (const QString& p : parts)
        before << readFile(p);
    for (RegistryRecord& r : records)
        r.protocolNumber = u"8"_s;
    const qint64 oneSet = before[0].size() + before[1].size() + before[2].size();
    leaveFree(base.file(u"disk/ballast"_s), int(oneSet / 1024) - 256); // room for two parts, not three
    EXPECT_THROW(writeRegistry(records, path), IoError);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(readFile(parts[n]), before[n]) << parts[n].toStdString();
    EXPECT_EQ(QDir(base.file(u"disk"_s)).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST(FullDisk, AttachmentThatDoesNotFitLeavesNoHalfCopy) {
    test::TempDir base, outside;
    SmallDisk disk(base.file(u"disk"_s), 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    const QString data = base.file(u"disk/Tolvik"_s);
    const QString picked = outside.file(u"скан.pdf"_s);
    {
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2 * 1024 * 1024, 'p')); // twice the disk
    }
    ControlItem item;
    item.id = u"Ab3_x-9KqLz0"_s;
    item.files = {u"old.pdf"_s};
    test::FakeFilePicker picker;
    picker.pickPaths({picked});
    try {
        Attachments::add(data, item, picker);
        FAIL() << "a file twice the size of the disk was reported as attached";
    } catch (const IoError& e) {
        EXPECT_EQ(e.message(), u"Не удалось скопировать файл «скан.pdf» в папку вложений."_s);
    }
    EXPECT_EQ(item.files, QStringList{u"old.pdf"_s});
    EXPECT_EQ(QDir(Attachments::dir(data, item)).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(FullDisk, BackupThatDoesNotFitKeepsTheOldCopy) {
    test::TempDir base;
    SmallDisk disk(base.file(u"disk"_s), 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    const QString target = base.file(u"disk/tolvik-backup-2025-03-07.json"_s);
    writeFileAtomically(target, "old copy");
    leaveFree(base.file(u"disk/ballast"_s), 0);
    EXPECT_THROW(writeFileAtomically(target, QByteArray(256 * 1024, '{')), IoError);
    EXPECT_EQ(readFile(target), "old copy");
    EXPECT_EQ(QDir(base.file(u"disk"_s)).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"ballast"_s, u"tolvik-backup-2025-03-07.json"_s}));
}

TEST(ReadOnlyDisk, DataIsShownChangesAreRefusedAndSavedOnceTheDiskIsWritable) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    // A second folder copied while the program was still writing.
    const QString copied = d.base.file(u"disk/copied"_s);
    ASSERT_NO_FATAL_FAILURE(
        copyWhileWriting(d, copied, {u"tolvik.sqlite3"_s, u"tolvik.sqlite3-wal"_s, u"tolvik.sqlite3-shm"_s}));
    ASSERT_TRUE(d.disk.setReadOnly(true));

    for (const QString& folder : {d.data, copied}) {
        AppStore reader(folder, [] { return kNow; });
        ASSERT_NO_THROW(reader.load()) << folder.toStdString();
        EXPECT_EQ(reader.org(), u"ООО «Ромашка»"_s);
        ASSERT_EQ(reader.employees().size(), 1u) << folder.toStdString();
        EXPECT_EQ(reader.employees()[0]->name, u"Иванов Иван"_s);
    }

    {
        AppStore store(d.data, [] { return kNow; });
        store.load();
        EXPECT_FALSE(store.canWrite());
        QSignalSpy saved(&store, &AppStore::changed);
        try {
            store.addEmployee(u"Петров Пётр"_s, u"Слесарь"_s);
            FAIL() << "saved on a read-only disk";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.message(), u"папка данных доступна только для чтения"_s);
        }
        EXPECT_EQ(saved.count(), 0);
        EXPECT_EQ(store.employees().size(), 2u);

        ASSERT_TRUE(d.disk.setReadOnly(false));
        store.setOrg(u"ООО «Лютик»"_s);
        EXPECT_EQ(saved.count(), 1);
        EXPECT_TRUE(store.canWrite());
    }
    AppStore reread(d.data, [] { return kNow; });
    reread.load();
    ASSERT_EQ(reread.employees().size(), 2u);
    EXPECT_EQ(reread.employees()[1]->name, u"Петров Пётр"_s);
    EXPECT_EQ(reread.org(), u"ООО «Лютик»"_s);
}

// A folder copied while the program was writing, then put on a read-only disk: its last saves are in the log,
// which SQLite cannot read there without the log's index. Say so, and what to do.
TEST(ReadOnlyDisk, LogLeftWithoutItsIndexSaysWhatToDo) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    const QString copied = d.base.file(u"disk/copied"_s);
    ASSERT_NO_FATAL_FAILURE(copyWhileWriting(d, copied, {u"tolvik.sqlite3"_s, u"tolvik.sqlite3-wal"_s}));
    ASSERT_TRUE(d.disk.setReadOnly(true));
    AppStore reader(copied, [] { return kNow; });
    try {
        reader.load();
        FAIL() << "read a folder whose last saves cannot be read";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(),
                  u"Не удалось открыть файл данных «"_s + QDir::toNativeSeparators(copied + u"/tolvik.sqlite3"_s) +
                      u"»: рядом с ним остался журнал последних сохранений «tolvik.sqlite3-wal», а прочитать его в "
                      u"папке, доступной только для чтения, нельзя без файла «tolvik.sqlite3-shm». Разрешите запись "
                      u"в папку данных (или скопируйте её целиком туда, где можно писать) и запустите Толвик снова: "
                      u"журнал будет перенесён в файл данных"_s);
    }
}

// A damaged document on a read-only disk cannot be kept aside: the start says so, and nothing is ever saved over
// it, even once the disk can be written again.
TEST(ReadOnlyDisk, DamagedDocumentThatCannotBeKeptAsideIsNotSavedOver) {
    DiskWithData d;
    if (!d.disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << d.disk.why();
    openRecordFile(d.data + u"/tolvik.sqlite3"_s)
        ->writeAll({{u"lirva.data.v1"_s, QByteArray(R"({"employees":[{"id":"a"}],"items":[{"id":1}]})")}});
    ASSERT_TRUE(d.disk.setReadOnly(true));
    AppStore store(d.data, [] { return kNow; });
    store.load();
    EXPECT_EQ(store.employees().size(), 1u);
    ASSERT_TRUE(store.unreadData().has_value());
    EXPECT_EQ(store.unreadData()->copyPath, QString());
    EXPECT_EQ(store.unreadData()->notice(),
              u"Часть сохранённых данных не удалось прочитать, а записать их копию в папку данных не удалось. "
              u"Сохранение изменений отключено, чтобы непрочитанное не было потеряно."_s);
    EXPECT_FALSE(store.canWrite());

    ASSERT_TRUE(d.disk.setReadOnly(false));
    try {
        store.setOrg(u"ООО «Лютик»"_s);
        FAIL() << "saved over a document that was not read whole";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.message(),
                  u"сохранённые данные прочитаны не полностью, а их копию не удалось записать в папку данных"_s);
    }
    EXPECT_EQ(std::get<QByteArray>(openRecordFile(d.data + u"/tolvik.sqlite3"_s)->readAll().at(u"lirva.data.v1"_s)),
              QByteArray(R"({"employees":[{"id":"a"}],"items":[{"id":1}]})"));
}
