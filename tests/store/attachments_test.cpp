/*
 * Checks how files attached to a requirement are copied, named, measured, opened and deleted on a
 * real disk. Each fixture test gets two temporary folders: one plays the program's data folder,
 * the other holds the user's own files and must come through untouched. The file picker and the
 * launcher are fakes, told beforehand what to return and read afterwards for what they were asked.
 * Most tests follow one path: put files on disk, call Attachments with the data folder and an
 * item, then compare both the item's name list and the folder, since the two can differ. The later
 * tests feed in names and ids that lead elsewhere.
 */
#include "store/attachments.h"
#include "domain/errors.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace tolvik;
using tolvik::test::FakeFilePicker;
using tolvik::test::FakeLauncher;
using tolvik::test::TempDir;

namespace {

// Creates the parent folders first, so nested targets such as files/<id>/sub/deeper.txt need no
// preparation. A failed ASSERT returns from this helper but not from the calling test, which goes
// on with the file absent.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A missing file and an empty one both read as an empty array, so the tests write non-empty
// contents wherever they later compare them.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AttachmentsTest : public ::testing::Test {
protected:
    AttachmentsTest() { item.id = u"Ab3_x-9KqLz0"_s; }

    // The layout is spelled out here instead of asking Attachments: a changed layout then fails
    // the tests, and looking at the path does not create the folder, which pathOf does.
    QString folder() const { return data.path() + u"/files/"_s + item.id; }
    QString inFolder(const QString& name) const { return folder() + u'/' + name; }
    // A file the user could pick; `slot` keeps two picked files of the same name apart.
    QString source(const QString& name, const QByteArray& bytes, int slot = 0) {
        // The slot becomes a folder, pick0/photo.jpg and pick1/photo.jpg, so one pick can hold two
        // different files with equal names.
        const QString path = outside.path() + u"/pick"_s + QString::number(slot) + u'/' + name;
        writeFile(path, bytes);
        return path;
    }
    // Hidden entries and subfolders are listed too, so a stray dot file would show. Sorting by
    // name gives a fixed order to compare with, and a folder that does not exist gives an empty
    // list.
    QStringList folderEntries() const {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    TempDir data;
    TempDir outside;
    ControlItem item;
    FakeFilePicker picker;
};

// The entry of `added` at index i is the name that the picked file at index i must end up with.
struct ClashCase {
    const char* label;
    QStringList present; // files already in the folder (and listed)
    QStringList picked;  // names of the picked files, each a different file
    QStringList added;
};

// Numbering starts at 2 and takes the first free number, placed before the last dot unless that
// dot leads the name. In the last case a.txt and a (3).txt exist and a.txt is picked twice: the
// first copy becomes a (2).txt, the second finds 2 and 3 taken and becomes a (4).txt.
TEST_F(AttachmentsTest, NumbersNamesThatClashAndCopiesEachFile) {
    const std::vector<ClashCase> cases = {
        {"free name", {}, {u"scan.pdf"_s}, {u"scan.pdf"_s}},
        {"one clash", {u"scan.pdf"_s}, {u"scan.pdf"_s}, {u"scan (2).pdf"_s}},
        {"two taken", {u"report.pdf"_s, u"report (2).pdf"_s}, {u"report.pdf"_s}, {u"report (3).pdf"_s}},
        {"same name twice in one pick", {}, {u"photo.jpg"_s, u"photo.jpg"_s}, {u"photo.jpg"_s, u"photo (2).jpg"_s}},
        {"no extension", {u"act"_s}, {u"act"_s}, {u"act (2)"_s}},
        {"leading dot only", {u".profile"_s}, {u".profile"_s}, {u".profile (2)"_s}},
        {"last dot counts", {u"archive.tar.gz"_s}, {u"archive.tar.gz"_s}, {u"archive.tar (2).gz"_s}},
        {"numbered name is free but plain one taken",
         {u"a.txt"_s, u"a (3).txt"_s},
         {u"a.txt"_s, u"a.txt"_s},
         {u"a (2).txt"_s, u"a (4).txt"_s}},
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.label);
        ControlItem fresh;
        // The id is made from the label, "one clash" giving clash-one_clash, so the cases share a
        // data folder without seeing each other's files.
        fresh.id = u"clash-"_s + QString::fromLatin1(c.label).replace(u' ', u'_');
        const QString dir = Attachments::dir(data.path(), fresh);
        for (const QString& name : c.present) {
            // Old and new files differ in content, so an overwritten file or two swapped copies
            // are noticed even when the names come out right.
            writeFile(dir + u'/' + name, "old " + name.toUtf8());
            fresh.files.append(name);
        }
        QStringList paths;
        for (int i = 0; i < c.picked.size(); ++i)
            paths << source(c.picked[i], "new " + QByteArray::number(i), i);
        picker.pickPaths(paths);

        const QStringList added = Attachments::add(data.path(), fresh, picker);

        EXPECT_EQ(added, c.added);
        EXPECT_EQ(fresh.files, c.present + c.added);
        for (int i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(readFile(dir + u'/' + c.added[i]), "new " + QByteArray::number(i)) << c.added[i].toStdString();
        for (const QString& name : c.present)
            EXPECT_EQ(readFile(dir + u'/' + name), "old " + name.toUtf8()) << name.toStdString();
        EXPECT_EQ(QFileInfo::exists(paths.value(0)), true) << "the user's own file stays where it was";
    }
}

TEST_F(AttachmentsTest, CancelledPickChangesNothingAndAsksForAnyFiles) {
    item.files = {u"kept.pdf"_s};
    picker.cancelNext();

    EXPECT_TRUE(Attachments::add(data.path(), item, picker).isEmpty());

    EXPECT_EQ(item.files, QStringList{u"kept.pdf"_s});
    EXPECT_FALSE(QFileInfo::exists(folder())) << "a cancelled pick must not create the folder";
    // This has to stop the test on failure, because the lines below index the first request.
    ASSERT_EQ(picker.pickRequests.size(), 1u);
    EXPECT_TRUE(picker.pickRequests[0].title.isEmpty());
    EXPECT_TRUE(picker.pickRequests[0].extensions.isEmpty());
    EXPECT_TRUE(picker.pickRequests[0].multiple);
}

// Entries without a local path are passed over without an error. The local file stands last, which
// shows that the loop continues after them; a local file that is missing throws instead, as the
// next test shows.
TEST_F(AttachmentsTest, SkipsPickedEntriesThatAreNotLocalFiles) {
    picker.pick({{u"web.pdf"_s, QUrl(u"https://example.org/web.pdf"_s)},
                 {u"content.pdf"_s, QUrl(u"content://media/external/42"_s)},
                 {u"nowhere.pdf"_s, QUrl()},
                 {u"local.pdf"_s, QUrl::fromLocalFile(source(u"local.pdf"_s, "x"))}});

    EXPECT_EQ(Attachments::add(data.path(), item, picker), QStringList{u"local.pdf"_s});
    EXPECT_EQ(item.files, QStringList{u"local.pdf"_s});
    EXPECT_EQ(folderEntries(), QStringList{u"local.pdf"_s});
}

// Adding is not undone as a whole: files copied before the failure stay on disk and in the list,
// and those after it are not attempted.
TEST_F(AttachmentsTest, FirstCopyFailureThrowsAndKeepsTheNamesBefore) {
    const QString tooLong = QString(300, u'д') + u".pdf"_s; // longer than any file system allows a name
    struct Case {
        const char* label;
        platform::PickedFile failing;
    };
    // In the second case the source file exists under a short name and the picked name is the long
    // one. The copy is named after the picked entry, not after its path, so it is the target that
    // cannot be created.
    const std::vector<Case> cases = {
        {"source is gone", {u"gone.pdf"_s, QUrl::fromLocalFile(outside.file(u"gone.pdf"_s))}},
        {"copy itself fails", {tooLong, QUrl::fromLocalFile(source(u"long.pdf"_s, "x"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        item.files = {u"earlier.pdf"_s};
        // Without this the first.pdf left by the previous case would turn the next copy into first
        // (2).pdf.
        QDir(folder()).removeRecursively();
        picker.pick({{u"first.pdf"_s, QUrl::fromLocalFile(source(u"first.pdf"_s, "1"))},
                     c.failing,
                     {u"later.pdf"_s, QUrl::fromLocalFile(source(u"later.pdf"_s, "3"))}});

        try {
            Attachments::add(data.path(), item, picker);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(item.files, (QStringList{u"earlier.pdf"_s, u"first.pdf"_s}));
        EXPECT_EQ(folderEntries(), QStringList{u"first.pdf"_s});
    }
}

// The unit is chosen from the byte count before rounding, so 1048575 bytes show as 1024 КБ and one
// byte more as 1.0 МБ. Kilobytes round to whole numbers: 1535 / 1024 is just under 1.5 and gives
// 1, 1536 gives 2. Megabytes keep one decimal and are the largest unit, so 1.5 × 1024 МБ shows as
// 1536.0 МБ. Zero and negative sizes give no text.
TEST(AttachmentsSizeLabel, FollowsTheUnitsAndRounding) {
    const std::vector<std::pair<qint64, QString>> cases = {
        {-5, QString()},
        {0, QString()},
        {1, u"1 Б"_s},
        {1023, u"1023 Б"_s},
        {1024, u"1 КБ"_s},
        {1535, u"1 КБ"_s},
        {1536, u"2 КБ"_s},
        {1048000, u"1023 КБ"_s},
        {1048575, u"1024 КБ"_s},
        {1048576, u"1.0 МБ"_s},
        {1572864, u"1.5 МБ"_s},
        {5000000, u"4.8 МБ"_s},
        {1048576 * 10 - 1, u"10.0 МБ"_s},
        {1048576LL * 1024 * 3 / 2, u"1536.0 МБ"_s},
        {std::numeric_limits<qint64>::max(), u"8796093022208.0 МБ"_s},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Attachments::sizeLabel(bytes), text) << bytes;
}

// Asking for a path has a side effect: pathOf creates the item's folder, though not the file.
TEST_F(AttachmentsTest, PathsLiveInTheFolderWhichIsCreatedOnDemand) {
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(Attachments::pathOf(data.path(), item, u"акт.pdf"_s), inFolder(u"акт.pdf"_s));
    EXPECT_TRUE(QFileInfo(folder()).isDir());
}

// The item's list stays empty throughout, so the size comes from the disk without the name having
// to be listed.
TEST_F(AttachmentsTest, SizeIsReadFromTheDiskAndZeroWhenGone) {
    writeFile(inFolder(u"scan.pdf"_s), QByteArray(1536, 'x'));
    EXPECT_EQ(Attachments::sizeOf(data.path(), item, u"scan.pdf"_s), 1536);

    QFile::remove(inFolder(u"scan.pdf"_s));
    EXPECT_EQ(Attachments::sizeOf(data.path(), item, u"scan.pdf"_s), 0);
    EXPECT_EQ(Attachments::sizeOf(data.path(), item, u"never.pdf"_s), 0);
}

TEST_F(AttachmentsTest, OpenHandsAnExistingFileToTheLauncherOnly) {
    FakeLauncher launcher;
    writeFile(inFolder(u"scan.pdf"_s), "x");
    item.files = {u"scan.pdf"_s, u"gone.pdf"_s};

    Attachments::open(data.path(), item, u"scan.pdf"_s, launcher);
    // A listed file that is gone is neither an error nor passed to the launcher; a launcher that
    // fails, below, does surface as an IoError.
    Attachments::open(data.path(), item, u"gone.pdf"_s, launcher);
    EXPECT_EQ(launcher.openedFiles, std::vector<QString>{inFolder(u"scan.pdf"_s)});

    launcher.failWith = u"Нет программы для этого файла."_s;
    EXPECT_THROW(Attachments::open(data.path(), item, u"scan.pdf"_s, launcher), IoError);
}

// The file goes at the first removal even though a second mention of a.pdf stays in the list. A
// name whose file is already gone is still taken out, without an error.
TEST_F(AttachmentsTest, RemoveDeletesTheFileAndTakesOutTheFirstOccurrence) {
    writeFile(inFolder(u"a.pdf"_s), "a");
    writeFile(inFolder(u"b.pdf"_s), "b");
    item.files = {u"a.pdf"_s, u"b.pdf"_s, u"a.pdf"_s, u"gone.pdf"_s};

    Attachments::remove(data.path(), item, u"a.pdf"_s);
    EXPECT_EQ(item.files, (QStringList{u"b.pdf"_s, u"a.pdf"_s, u"gone.pdf"_s}));
    EXPECT_EQ(folderEntries(), QStringList{u"b.pdf"_s});

    Attachments::remove(data.path(), item, u"gone.pdf"_s);
    EXPECT_EQ(item.files, (QStringList{u"b.pdf"_s, u"a.pdf"_s}));
    EXPECT_EQ(folderEntries(), QStringList{u"b.pdf"_s});
}

TEST_F(AttachmentsTest, RemoveAllDeletesTheFolderWithUnlistedContentOnly) {
    writeFile(inFolder(u"listed.pdf"_s), "1");
    writeFile(inFolder(u"unlisted.pdf"_s), "2");
    writeFile(inFolder(u"sub/deeper.txt"_s), "3");
    item.files = {u"listed.pdf"_s, u"gone.pdf"_s};
    ControlItem neighbour;
    neighbour.id = u"neighbour"_s;
    writeFile(Attachments::pathOf(data.path(), neighbour, u"keep.pdf"_s), "4");

    Attachments::removeAll(data.path(), item);

    EXPECT_TRUE(item.files.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(readFile(Attachments::pathOf(data.path(), neighbour, u"keep.pdf"_s)), "4");
}

// Deleting recursively through the link would empty the folder it points to, so the link itself
// has to go.
TEST_F(AttachmentsTest, RemoveAllTakesAwayALinkInPlaceOfTheFolderButNotItsTarget) {
    writeFile(outside.file(u"target/victim.txt"_s), "keep");
    // Just the parent is created, because the link needs the item's own path to be free.
    QDir().mkpath(data.file(u"files"_s));
    ASSERT_TRUE(QFile::link(outside.file(u"target"_s), folder()));

    Attachments::removeAll(data.path(), item);

    EXPECT_FALSE(QFileInfo(folder()).isSymLink());
    EXPECT_EQ(readFile(outside.file(u"target/victim.txt"_s)), "keep");
}

// Names that would point outside the requirement's folder, as they might arrive in a stored document or a
// backup. Each must be refused before anything is created, opened or deleted.
QStringList hostileNames(const QString& outsideFile) {
    // Both separators and drive prefixes are refused on every platform, although a backslash or
    // colon is an ordinary character in a Linux name. Windows drops trailing dots and spaces,
    // which makes "..." and ".. " suspect, and C file functions would end the last name at its
    // null character.
    return {QString(),
            u"."_s,
            u".."_s,
            u"..."_s,
            u".. "_s,
            u"../victim.txt"_s,
            u"..\\victim.txt"_s,
            u"sub/victim.txt"_s,
            u"../../victim.txt"_s,
            u"C:"_s,
            u"C:victim.txt"_s,
            u"c:\\Windows\\win.ini"_s,
            outsideFile,
            u"victim.txt"_s + QChar(0) + u".pdf"_s};
}

TEST_F(AttachmentsTest, RefusesNamesThatLeaveTheFolder) {
    FakeLauncher launcher;
    const QString outsideFile = outside.file(u"victim.txt"_s);
    writeFile(outsideFile, "keep");
    for (const QString& name : hostileNames(outsideFile)) {
        SCOPED_TRACE(name.toStdString());
        try {
            Attachments::pathOf(data.path(), item, name);
            ADD_FAILURE() << "accepted";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.message().startsWith(u"Недопустимое имя файла"_s)) << e.message().toStdString();
        }
        EXPECT_THROW(Attachments::open(data.path(), item, name, launcher), IoError);
        // The size query answers 0 for a refused name where the other two calls throw.
        EXPECT_EQ(Attachments::sizeOf(data.path(), item, name), 0);
    }
    EXPECT_TRUE(launcher.openedFiles.empty());
    EXPECT_FALSE(QFileInfo::exists(folder())) << "a refused name must not create the folder";

    picker.pick({{u"../victim.txt"_s, QUrl::fromLocalFile(source(u"x.txt"_s, "evil"))}});
    EXPECT_THROW(Attachments::add(data.path(), item, picker), IoError);
    EXPECT_TRUE(item.files.isEmpty());
    // This is where files/<id>/../victim.txt would land.
    EXPECT_FALSE(QFileInfo::exists(data.path() + u"/files/victim.txt"_s));
}

TEST_F(AttachmentsTest, HostileStoredNamesAreDroppedWithoutDeletingAnything) {
    const QString outsideFile = outside.file(u"victim.txt"_s);
    // The listed names lead to these files: ../victim.txt to the one in files, ../../victim.txt to
    // the one in the data folder, sub/victim.txt to the one inside the item's folder. That last
    // one rightly goes with the folder, so the final loop checks the first three.
    const QStringList victims = {outsideFile, data.file(u"victim.txt"_s), data.file(u"files/victim.txt"_s),
                                 folder() + u"/sub/victim.txt"_s};
    for (const QString& victim : victims)
        writeFile(victim, "keep");
    item.files = hostileNames(outsideFile);
    item.files.append(u"real.pdf"_s);
    writeFile(inFolder(u"real.pdf"_s), "1");

    // A copy takes the single removal, so removeAll below still meets the full list of names.
    ControlItem single = item;
    Attachments::remove(data.path(), single, u"../victim.txt"_s);
    EXPECT_EQ(single.files.size(), item.files.size() - 1);
    EXPECT_FALSE(single.files.contains(u"../victim.txt"_s));

    Attachments::removeAll(data.path(), item);

    EXPECT_TRUE(item.files.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    for (const QString& victim : victims.mid(0, 3))
        EXPECT_EQ(readFile(victim), "keep") << victim.toStdString();
}

// An empty id would make the item's folder the files folder itself, and ".." would make it the
// data folder, so a removeAll that followed them would delete other requirements or the store.
TEST_F(AttachmentsTest, RefusesItemIdsThatLeaveTheFilesFolder) {
    // The data folder beside the attachments holds the user's whole store.
    writeFile(data.file(u"store.sqlite"_s), "everything");
    writeFile(data.file(u"files/other/keep.pdf"_s), "other requirement");
    writeFile(data.file(u"victim.txt"_s), "keep");
    const QStringList ids = {QString(), u"."_s,  u".."_s,  u"..."_s,  u"../.."_s,       u"a/b"_s,
                             u"a\\b"_s, u"C:"_s, u"C:x"_s, u"/tmp"_s, u"x"_s + QChar(0)};
    FakeLauncher launcher;
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        ControlItem hostile;
        hostile.id = id;
        hostile.files = {u"victim.txt"_s, u"keep.pdf"_s};
        try {
            Attachments::dir(data.path(), hostile);
            ADD_FAILURE() << "accepted";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.message().startsWith(u"Недопустимый идентификатор"_s)) << e.message().toStdString();
        }
        EXPECT_THROW(Attachments::pathOf(data.path(), hostile, u"victim.txt"_s), IoError);
        EXPECT_THROW(Attachments::open(data.path(), hostile, u"victim.txt"_s, launcher), IoError);
        // For the id ".." this path leads to the existing data/victim.txt of 4 bytes, so 0 shows a
        // refusal and not a missing file.
        EXPECT_EQ(Attachments::sizeOf(data.path(), hostile, u"victim.txt"_s), 0);
        picker.pickPaths({source(u"x.pdf"_s, "x")});
        EXPECT_THROW(Attachments::add(data.path(), hostile, picker), IoError);

        // Unlike the calls above, this one does not throw: it empties the list and leaves the disk
        // alone.
        Attachments::removeAll(data.path(), hostile);

        EXPECT_TRUE(hostile.files.isEmpty());
        EXPECT_EQ(readFile(data.file(u"store.sqlite"_s)), "everything");
        EXPECT_EQ(readFile(data.file(u"files/other/keep.pdf"_s)), "other requirement");
        EXPECT_EQ(readFile(data.file(u"victim.txt"_s)), "keep");
    }
    EXPECT_TRUE(launcher.openedFiles.empty());
    // An exact listing also catches additions, such as x.pdf copied into the data folder under the
    // id "..".
    EXPECT_EQ(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{u"files"_s, u"store.sqlite"_s, u"victim.txt"_s}));
}

} // namespace
