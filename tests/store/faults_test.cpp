// Failing disks and hostile files: every case ends in data or in one Russian message, never in a crash, a hang
// or a "saved" that was not.
#include "store/attachments.h"
#include "formats/backup.h"
#include "domain/errors.h"
#include "formats/importer.h"
#include "store/store.h"
#include "formats/save_io.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace tolvik;

namespace {

// The one clock reading handed to the stores and to the backup parser here, so that no result
// depends on the day the tests run.
const DateTime kNow{2025, 3, 7, 12, 0, 0};

// An ASSERT in a helper leaves only the helper: a failed write is recorded as a failure, but the
// calling test still runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads the same as an empty one, so a check through this helper
// means something only against text that is not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `dir` must stay declared before `store`: the store is built from its path, and members are
// destroyed in reverse order, so the store goes before its folder does.
struct StoredStore {
    test::TempDir dir;
    AppStore store{dir.path(), [] { return kNow; }};
    StoredStore() { store.load(); }
};

} // namespace

// Where a folder should be there is a file (what a read-only or broken disk looks like even to root).
TEST(FailingDisk, DataFolderThatIsAFileStopsTheStartWithAMessage) {
    test::TempDir dir;
    const QString notAFolder = dir.file(u"data"_s);
    writeFile(notAFolder, "x");
    AppStore store(notAFolder, [] { return kNow; });
    // Only StoreError is caught. An exception of another type escapes the test body, which
    // GoogleTest reports as a failure, so the type is checked along with the text.
    try {
        store.load();
        FAIL() << "loaded from a file in place of the data folder";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().startsWith(u"Не удалось создать папку данных"_s)) << e.message().toStdString();
    }
    EXPECT_EQ(readFile(notAFolder), "x");
}

TEST(FailingDisk, AttachmentsFolderThatIsAFileKeepsTheListAsItWas) {
    test::TempDir data, outside;
    // Takes the name `files` in the data folder, where the folder for attachments would have to be
    // made.
    writeFile(data.file(u"files"_s), "x");
    const QString picked = outside.file(u"скан.pdf"_s);
    writeFile(picked, "%PDF");
    ControlItem item;
    item.id = u"Ab3_x-9KqLz0"_s;
    // One name is listed beforehand so that the last check can tell an untouched list from one
    // that was emptied or added to.
    item.files = {u"old.pdf"_s};
    test::FakeFilePicker picker;
    picker.pickPaths({picked});
    try {
        Attachments::add(data.path(), item, picker);
        FAIL() << "copied into a folder that cannot exist";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.message().startsWith(u"Не удалось создать папку"_s)) << e.message().toStdString();
    }
    EXPECT_EQ(item.files, QStringList{u"old.pdf"_s});
}

TEST(FailingDisk, ReportsFolderThatCannotBeMadeIsAnError) {
    test::TempDir dir;
    writeFile(dir.file(u"reports"_s), "not a folder");
    try {
        // The folder asked for lies below a plain file, so making the whole path fails at its
        // first step, before there is anywhere to put the bytes.
        saveBytes(dir.file(u"reports/inside"_s), u"tolvik-2025-03-07.csv"_s, "a;b");
        FAIL() << "reported as saved without a folder to save in";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.message().startsWith(u"Не удалось создать папку «"_s)) << e.message().toStdString();
    }
}

TEST(FailingDisk, UnwritableBackupTargetLeavesTheOldCopyWhole) {
    test::TempDir dir;
    // The target's folder is a file: nothing can be created there, whoever runs the test.
    writeFile(dir.file(u"backups"_s), "not a folder");
    const QString target = dir.file(u"backups/tolvik-backup-2025-03-07.json"_s);
    // This overload takes ready bytes; the one used further down takes a function that writes to
    // the open device.
    EXPECT_THROW(writeFileAtomically(target, "{}"), IoError);
    EXPECT_EQ(readFile(dir.file(u"backups"_s)), "not a folder");

    // A writer that fails half-way leaves the earlier copy as it was.
    const QString existing = dir.file(u"tolvik-backup-2025-03-06.json"_s);
    writeFile(existing, "old copy");
    // The writer puts some bytes out before it throws, so writing straight into the target would
    // already have spoiled the old copy. The writer's own exception has to reach the caller.
    EXPECT_THROW(writeFileAtomically(existing,
                                     [](QIODevice& file) {
                                         file.write("half of the new ");
                                         throw IoError(u"Не удалось записать файл «x»."_s);
                                     }),
                 IoError);
    EXPECT_EQ(readFile(existing), "old copy");
    // No temporary file left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{u"backups"_s, u"tolvik-backup-2025-03-06.json"_s}));
}

TEST(HostileBackup, HundredThousandEmployeesAreReadAndSaved) {
    QByteArray text = R"({"app": "tolvik", "employees": [)";
    constexpr int kPeople = 100000;
    // The comma goes before each record but the first: n = 0 gives {"id":"e0"…, n = 1 gives
    // ,{"id":"e1"…, and the list ends without a trailing comma.
    for (int n = 0; n < kPeople; ++n)
        text += (n ? ",{\"id\":\"e" : "{\"id\":\"e") + QByteArray::number(n) + "\",\"name\":\"Сотрудник " +
                QByteArray::number(n) + "\"}";
    text += R"(], "items": [], "changes": []})";
    const BackupData data = Backup::parseBytes(text, kNow);
    StoredStore s;
    Backup::apply(s.store, data);
    ASSERT_EQ(s.store.employees().size(), size_t(kPeople));

    // A second store on the same folder has only the saved data to go by, so this checks the write
    // and not what the first store holds in memory.
    AppStore reread(s.dir.path(), [] { return kNow; });
    reread.load();
    EXPECT_EQ(reread.employees().size(), size_t(kPeople));
    // Numbering starts at 0, so the last of 100000 people is 99999; finding that name at the back
    // shows that the order survives saving too.
    EXPECT_EQ(reread.employees().back()->name, u"Сотрудник 99999"_s);
}

TEST(HostileBackup, DeepNestingIsABrokenFileNotACrash) {
    // The brackets are never closed. Two inputs go wrong at the root; the third puts the nesting
    // under `employees`, a key the reader does look for.
    for (const QByteArray& text : {QByteArray(100000, '['), QByteArray(100000, '{'),
                                   R"({"app": "tolvik", "employees": [)" + QByteArray(100000, '[')}) {
        try {
            Backup::parseBytes(text, kNow);
            FAIL() << "read a nested document as a backup";
        } catch (const FormatError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(HostileBackup, AttachmentNamesLeavingTheirFolderAreNeverTaken) {
    StoredStore s;
    const QString victim = s.dir.file(u"victim.txt"_s);
    writeFile(victim, "keep me");
    // The names climb with slashes and with backslashes, or are absolute in Unix and Windows form.
    // JSON escaping halves the backslashes, so the third name is read as ..\..\victim.txt. The
    // first item's identifier climbs as well, while the second has a plain one, so its file name
    // is tested by itself.
    const QByteArray text = R"({"app": "tolvik", "employees": [{"id": "a", "name": "Иванов"}],
        "items": [{"id": "../../x", "employeeId": "a", "title": "СИЗ", "files": ["../../victim.txt", "/etc/passwd",
                   "..\\..\\victim.txt", "C:\\Windows\\win.ini"]},
                  {"id": "2", "employeeId": "a", "title": "Медосмотр", "files": ["../../../victim.txt"]}]})";
    const BackupData data = Backup::parseBytes(text, kNow);
    Backup::apply(s.store, data);
    // Both items are kept: a bad file name costs an item its attachment, not its place in the
    // store.
    ASSERT_EQ(s.store.items().size(), 2u);
    for (const ItemPtr& item : s.store.items()) {
        EXPECT_TRUE(item->files.isEmpty());
        try {
            ControlItem copy = *item;
            Attachments::removeAll(s.dir.path(), copy);
        } catch (const IoError&) {
            // an identifier that leaves the files folder is refused, which is just as well
        }
    }
    // Deleting the person is a second way to the items' files, through the store itself and not
    // through Attachments, and must spare the outside file too.
    s.store.deleteEmployee(u"a"_s);
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST(HostileImport, FiftyMegabytesOnOneLineBecomeOneProblem) {
    StoredStore s;
    // 50 × 1024 × 1024 is 52,428,800 bytes with no line break or delimiter among them.
    QByteArray bytes(50 * 1024 * 1024, 'a');
    const ImportResult result = importCsv(s.store, decodeImportBytes(bytes));
    bytes.clear();
    EXPECT_EQ(result.newEmployees, 0);
    ASSERT_EQ(result.problems.size(), 1);
    EXPECT_TRUE(result.problems[0].startsWith(u"Строка 1: "_s)) << result.problems[0].left(200).toStdString();
    // The bound shows that the message does not carry the line whole; a report quoting all 52
    // million characters would be as unwieldy as the file.
    EXPECT_LT(result.problems[0].size(), 300);
    EXPECT_TRUE(s.store.employees().empty());
}

TEST(HostileImport, AMillionDelimitersOnOneLine) {
    StoredStore s;
    EXPECT_EQ(importCsv(s.store, QString(1000000, u';')).problems, QStringList{u"Файл пустой."_s});

    // Five filled cells make a complete record; the million empty cells after them must neither
    // spoil it nor be reported.
    QString cells = u"Иванов Иван;Токарь;Медосмотр;10.05.2024;12"_s;
    cells += QString(1000000, u';');
    const ImportResult result = importCsv(s.store, cells);
    EXPECT_EQ(result.newEmployees, 1);
    EXPECT_EQ(result.newItems, 1);
    EXPECT_TRUE(result.problems.isEmpty());
}
