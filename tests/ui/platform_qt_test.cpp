#include "ui/platform_qt.h"

#include "domain/errors.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace tolvik;
using tolvik::test::TempDir;

namespace {

// Takes the place of the system's handlers, so nothing is really started while the tests run.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const QString& scheme : {u"file"_s, u"https"_s, u"http"_s, u"mailto"_s})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlRecorder() override {
        for (const QString& scheme : {u"file"_s, u"https"_s, u"http"_s, u"mailto"_s})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Answers the next modal file dialog once it shows: types `name` and accepts, or cancels when `name` is empty.
// `startedIn`, when given, learns the folder the dialog opened in.
void answerNextDialog(const QString& name, QString* startedIn = nullptr) {
    QTimer::singleShot(0, [name, startedIn] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (startedIn)
            *startedIn = dialog->directory().absolutePath();
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

QString touched(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

TEST(QtLauncher, OpensExistingFilesAndOnlyWebOrMailAddresses) {
    UrlRecorder recorder;
    TempDir dir;
    const QString path = touched(dir.file(u"акт №1.pdf"_s));
    QtLauncher launcher;

    launcher.openFile(path);
    EXPECT_THROW(launcher.openFile(dir.file(u"нет.pdf"_s)), IoError);
    launcher.openUrl(QUrl(u"https://tolvik.ru/download"_s));
    launcher.openUrl(QUrl(u"mailto:support@tolvik.ru"_s));
    for (const QString& refused :
         {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"smb://host/share"_s, u"ms-settings:"_s, QString()}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_THROW(launcher.openUrl(QUrl(refused)), IoError);
    }

    ASSERT_EQ(recorder.opened.size(), 3u);
    EXPECT_EQ(recorder.opened[0].toLocalFile(), path);
    EXPECT_EQ(recorder.opened[1], QUrl(u"https://tolvik.ru/download"_s));
    EXPECT_EQ(recorder.opened[2], QUrl(u"mailto:support@tolvik.ru"_s));
}

TEST(QtShareSheet, ShowsTheFileInItsFolder) {
    UrlRecorder recorder;
    TempDir dir;
    const QString path = touched(dir.file(u"plan.pdf"_s));
    QtShareSheet share;

    share.shareFile(path, u"application/pdf"_s, u"План"_s);
    EXPECT_THROW(share.shareFile(dir.file(u"gone.pdf"_s), u"application/pdf"_s, QString()), IoError);

    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(QDir(recorder.opened[0].toLocalFile()), QDir(dir.path()));
}

#if !defined(Q_OS_WIN)
TEST(SystemAutostart, WritesAndRemovesTheDesktopsAutostartEntry) {
    TempDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    SystemAutostart autostart(u"/opt/Толвик $1/lirva"_s);
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.enabled());
    QFile entry(config.file(u"autostart/tolvik.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\nType=Application\nName=Толвик\n"_s)) << text.toStdString();
    // Quoted, with the dollar escaped for the quoting and that backslash again for the string.
    EXPECT_TRUE(text.contains(u"\nExec=\"/opt/Толвик \\\\$1/lirva\"\n"_s)) << text.toStdString();
    entry.close();
    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(false); // nothing to remove is no failure
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}
#else
TEST(SystemAutostart, WritesAndRemovesTheRunValueOfTheUser) {
    const QString runKey = u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s;
    SystemAutostart autostart(u"C:/Program Files/Толвик/lirva.exe"_s);
    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.enabled());
    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.enabled());
    // Quoted, as a path with spaces must be for the system to start it.
    EXPECT_EQ(QSettings(runKey, QSettings::NativeFormat).value(u"Tolvik"_s).toString(),
              u"\"C:\\Program Files\\Толвик\\lirva.exe\""_s);
    autostart.setEnabled(false);
    EXPECT_FALSE(autostart.enabled());
    EXPECT_FALSE(QSettings(runKey, QSettings::NativeFormat).contains(u"Tolvik"_s));
    autostart.setEnabled(false); // nothing to remove is no failure
}
#endif

TEST(QtClipboard, PutsPlainText) {
    QtClipboard clipboard;
    clipboard.setText(u"Толвик 1.1.2"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Толвик 1.1.2"_s);
}

TEST(QtFilePicker, SaveWritesTheBytesWithTheDefaultExtensionOrNothingOnCancel) {
    TempDir dir;
    QtFilePicker picker;
    const QByteArray bytes = "{\"employees\": []}";

    answerNextDialog(dir.file(u"копия"_s));
    const std::optional<QString> saved = picker.saveFile(u"Сохранить копию"_s, u"tolvik.json"_s, {u"json"_s}, bytes);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, dir.file(u"копия.json"_s));
    QFile written(*saved);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);

    answerNextDialog(QString());
    EXPECT_FALSE(picker.saveFile(QString(), u"x.json"_s, {u"json"_s}, bytes).has_value());
}

TEST(QtFilePicker, WriteThatCannotHappenThrows) {
    TempDir dir;
    EXPECT_THROW(QtFilePicker::writeWhole(dir.file(u"no-such-folder/x.json"_s), "x"), IoError);

    // A folder where the file should go stays a folder.
    QDir().mkpath(dir.file(u"taken"_s));
    EXPECT_THROW(QtFilePicker::writeWhole(dir.file(u"taken"_s), "x"), IoError);
    EXPECT_TRUE(QFileInfo(dir.file(u"taken"_s)).isDir());
}

// The copy goes into a plain file or nowhere: never in place of a pipe or a device, never into the data folder.
TEST(QtFilePicker, SaveRefusesTargetsThatAreNotPlainFilesAndTheDataFolder) {
    TempDir dir;
    const QString data = dir.file(u"Tolvik"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    const QString database = data + u"/tolvik.sqlite3"_s;
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    QtFilePicker picker(nullptr, data);
    answerNextDialog(data + u"/копия"_s);
    try {
        picker.saveFile(u"Сохранить копию"_s, u"tolvik.json"_s, {u"json"_s}, "{}");
        FAIL() << "saved into the data folder";
    } catch (const IoError& e) {
        EXPECT_EQ(e.message(), u"«"_s + QDir::toNativeSeparators(data + u"/копия.json"_s) +
                                   u"» — в папке данных Толвика; сохраните файл в другую папку."_s);
    }
    EXPECT_THROW(QtFilePicker::writeWhole(database, "{}", data), IoError);
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{u"tolvik.sqlite3"_s});
    QFile kept(database);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("data"));

    const QStringList special = tolvik::test::makeSpecialFiles(dir.path());
#if !defined(Q_OS_WIN) // named pipes and device files are Unix's; Windows has neither in its file system
    ASSERT_FALSE(special.isEmpty()) << "no named pipe could be made";
#endif
    for (const QString& target : special) {
        try {
            QtFilePicker::writeWhole(target, "{}");
            ADD_FAILURE() << "wrote in place of " << target.toStdString();
        } catch (const IoError& e) {
            EXPECT_EQ(e.message(),
                      u"«"_s + target + u"» — не обычный файл (папка, устройство или канал); укажите путь к файлу."_s);
        }
        EXPECT_FALSE(QFileInfo(target).isFile()) << target.toStdString();
    }
}

TEST(QtFilePicker, PickReturnsNamesAndFileUris) {
    TempDir dir;
    const QString path = touched(dir.file(u"Штат.CSV"_s));
    QtFilePicker picker;

    answerNextDialog(path);
    const auto picked = picker.pickFiles(QString(), {u"csv"_s, u"txt"_s}, false);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].name, u"Штат.CSV"_s);
    EXPECT_EQ(picked[0].uri, QUrl::fromLocalFile(path));

    answerNextDialog(QString());
    EXPECT_TRUE(picker.pickFiles(QString(), {}, true).empty());
}

// Open and save dialogs start in Documents, then where the last file was chosen, in this run and the next one
// (the program's settings file keeps it); a remembered folder since removed is passed over.
TEST(QtFilePicker, DialogsStartInDocumentsThenInTheLastFolderUsed) {
    TempDir dir;
    const QString settings = dir.file(u"config/window.ini"_s);
    const QString first = dir.file(u"Отчёты/2026"_s);
    const QString second = dir.file(u"Копии"_s);
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    const QString csv = touched(first + u"/Штат.csv"_s);
#if !defined(Q_OS_WIN)
    // A home of the test's own with its Documents, and no user folders configured elsewhere.
    const QString documents = dir.file(u"home/Documents"_s);
    ASSERT_TRUE(QDir().mkpath(documents) && QDir().mkpath(dir.file(u"xdg"_s)));
    const QByteArray home = qgetenv("HOME"), xdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(dir.file(u"home"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.file(u"xdg"_s)));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (xdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg);
    });
#else
    const QString documents = QtFolders().documentsDir();
#endif
    const auto same = [](const QString& a, const QString& b) {
        return QDir(a).canonicalPath() == QDir(b).canonicalPath();
    };
    {
        QtFilePicker picker(nullptr, QString(), settings);
        EXPECT_TRUE(same(picker.startFolder(), documents)) << picker.startFolder().toStdString();
        QString startedIn;
        answerNextDialog(csv, &startedIn);
        ASSERT_EQ(picker.pickFiles(QString(), {u"csv"_s}, false).size(), 1u);
        EXPECT_TRUE(same(startedIn, documents)) << startedIn.toStdString();
        EXPECT_TRUE(same(picker.startFolder(), first));

        answerNextDialog(second + u"/копия"_s, &startedIn);
        ASSERT_TRUE(picker.saveFile(u"Сохранить копию"_s, u"tolvik.json"_s, {u"json"_s}, "{}").has_value());
        EXPECT_TRUE(same(startedIn, first)) << startedIn.toStdString();
        EXPECT_TRUE(same(picker.startFolder(), second));

        answerNextDialog(QString(), &startedIn); // a cancelled dialog changes nothing
        EXPECT_TRUE(picker.pickFiles(QString(), {}, true).empty());
        EXPECT_TRUE(same(startedIn, second)) << startedIn.toStdString();
        EXPECT_TRUE(same(picker.startFolder(), second));
    }
    // The next start of the program.
    EXPECT_TRUE(same(QtFilePicker(nullptr, QString(), settings).startFolder(), second));
    EXPECT_TRUE(same(QtFilePicker().startFolder(), documents)); // no settings file: nothing carried over
    ASSERT_TRUE(QDir(second).removeRecursively());
    EXPECT_TRUE(same(QtFilePicker(nullptr, QString(), settings).startFolder(), documents));
}

} // namespace

#include "platform_qt_test.moc"
