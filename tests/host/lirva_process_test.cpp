// Starts the real program as a user would and checks what a user would see: the exit code, and whether a
// window with content appeared.
#include "support/temp_dir.h"
#include "window_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString builtLirva = QStringLiteral(TOLVIK_LIRVA);

struct LirvaRun {
    int exitCode = -1;
    bool finished = false;
    QString output;
};

// The program grabs its window once the first frame is on screen and closes it as a user would (see main.cpp).
LirvaRun runLirva(const QString& program, const QString& screenshot, const QString& dataDir) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(u"QT_QPA_PLATFORM"_s))
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"LIRVA_TEST_SCREENSHOT"_s, screenshot);
    env.insert(u"TOLVIK_NO_DIALOGS"_s, u"1"_s); // a start-up error goes to stderr only
    env.insert(u"TOLVIK_DATA_DIR"_s, dataDir);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {u"--ignored-argument"_s, u"Толвик"_s});
    LirvaRun run;
    run.finished = process.waitForFinished(60000);
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// A copy of lirva in `dir` whose data/ folder holds `library` as the application library, or nothing when
// `library` is empty. Returns the copy's path.
QString lirvaWithLibrary(const tolvik::test::TempDir& dir, const QString& library) {
#if defined(Q_OS_WIN)
    const QString appFile = u"data/app.dll"_s;
#else
    const QString appFile = u"data/app.so"_s;
#endif
    const QString program = dir.file(QFileInfo(builtLirva).fileName());
    if (!QFile::copy(builtLirva, program) || !QDir(dir.path()).mkdir(u"data"_s))
        return {};
    if (!library.isEmpty() && !QFile::copy(library, dir.file(appFile)))
        return {};
    return program;
}

TEST(Lirva, WhenTheApplicationCannotStartExitsOneWithoutAWindow) {
    const struct {
        const char* what;
        const char* library; // as data/app.so of a copy of lirva; null: the built program as it is
        const char* dataDir; // below the test's folder; "blocker" is a plain file there
        const char* said;    // in the program's output
    } cases[] = {
        {"data/ is empty", "", "user-data", "app"},
#if defined(TOLVIK_BROKEN_APP)
        {"the library needs a function nothing defines", TOLVIK_BROKEN_APP, "user-data", "tolvikFunctionThatIsNowhere"},
#endif
        {"the library cannot open the data", nullptr, "blocker/data", "could not create its view"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tolvik::test::TempDir dir;
        QFile blocker(dir.file(u"blocker"_s));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString program = c.library ? lirvaWithLibrary(dir, QString::fromUtf8(c.library)) : builtLirva;
        ASSERT_FALSE(program.isEmpty());
        const QString screenshot = dir.file(u"window.png"_s);

        const LirvaRun run = runLirva(program, screenshot, dir.file(QString::fromUtf8(c.dataDir)));

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(screenshot)) << "a window was shown";
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.said))) << run.output.toStdString();
    }
}

TEST(Lirva, ShowsItsWindowWithContentAndExitsZeroWhenClosed) {
    tolvik::test::TempDir dir;
    const QString screenshot = dir.file(u"window.png"_s);

    const LirvaRun run = runLirva(builtLirva, screenshot, dir.file(u"user-data"_s));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(u"plug-in"_s)) << run.output.toStdString();
    QImage shot(screenshot);
    ASSERT_FALSE(shot.isNull()) << "no window was shown";
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"windows"_s) {
        // Windows places the outer frame at 1280 x 720 (at 100 %); the picture is the client area inside it.
        EXPECT_TRUE(shot.width() < 1280 && shot.width() >= 1280 - 40) << shot.width();
        EXPECT_TRUE(shot.height() < 720 && shot.height() >= 720 - 80) << shot.height();
    } else {
        // No window manager offscreen or on a bare Xvfb, so the client area is the whole 1280 x 720 window, as far
        // as the screen has room (800 x 800 offscreen).
        const tolvik::host::WindowRect placed = tolvik::host::placedOnScreen(tolvik::host::mainWindowLogicalRect);
        EXPECT_EQ(shot.size(), QSize(placed.width, placed.height));
        const auto kept = tolvik::host::readWindowState(dir.file(u"user-data/window.ini"_s));
        ASSERT_TRUE(kept) << "the window's place was not kept for the next run";
        EXPECT_EQ(kept->rect, placed);
        EXPECT_FALSE(kept->maximized);
    }
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2) << "the window is empty";
    // The application opened its data where it was told to.
    EXPECT_TRUE(QFileInfo(dir.file(u"user-data"_s)).isDir());
}

// The window comes back where it was left, but never off the screens there are now.
TEST(Lirva, ReopensWhereItWasLeftWithinTheScreen) {
    tolvik::test::TempDir dir;
    const QString data = dir.file(u"user-data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    const QString stateFile = QDir(data).filePath(u"window.ini"_s);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        tolvik::host::WindowRect left, expected;
    } cases[] = {
        {{screen.x() + 30, screen.y() + 40, 500, 400}, {screen.x() + 30, screen.y() + 40, 500, 400}},
        {{screen.right() + 5000, screen.y() + 40, 500, 400}, {screen.right() + 1 - 500, screen.y() + 40, 500, 400}},
    };
    for (const auto& c : cases) {
        tolvik::host::writeWindowState(stateFile, {c.left, false});
        const LirvaRun run = runLirva(builtLirva, dir.file(u"window.png"_s), data);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const auto kept = tolvik::host::readWindowState(stateFile);
        ASSERT_TRUE(kept);
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"windows"_s) {
            // The frame is the system's: the window lies within the screen, at the size it was left.
            EXPECT_TRUE(screen.contains(QRect(kept->rect.x, kept->rect.y, kept->rect.width, kept->rect.height)));
            EXPECT_EQ(kept->rect.width, c.left.width);
        } else {
            EXPECT_EQ(kept->rect, c.expected);
            EXPECT_EQ(QImage(dir.file(u"window.png"_s)).size(), QSize(c.expected.width, c.expected.height));
        }
    }
}

TEST(Lirva, ClosingWhileTheApplicationWaitsInADialogEndsCleanly) {
    tolvik::test::TempDir dir;
    // The library's screen is inside its own event loop when the window is closed (see the fixture).
    const QString program = lirvaWithLibrary(dir, QStringLiteral(TOLVIK_NESTED_LOOP_APP));
    ASSERT_FALSE(program.isEmpty());

    const LirvaRun run = runLirva(program, dir.file(u"window.png"_s), dir.file(u"user-data"_s));

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << "3 means the screen was destroyed under its own dialog; " << run.output.toStdString();
}

} // namespace
