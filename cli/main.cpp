// tolvik: the command-line companion. Lists, imports, exports and backs up the same data folder as the program,
// through the same core code, for people who keep their list up to date from scripts. It never changes what
// the program itself does.
//
// The commands are declared in command.h, each family in its own file; the argument parser is in arguments.h.
#include "arguments.h"
#include "command.h"
#include "console.h"
#include "terminal.h"

#include "domain/errors.h"
#include "platform/heap.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace tolvik;
using namespace tolvik::cli;

namespace {

int run(const QStringList& args) {
    const Arguments o = parseArguments(args);
    if (o.help) {
        // The whole help, or the usage of the commands the words name.
        std::fputs(helpText(o.words).toUtf8().constData(), stdout);
        return 0;
    }
    return runCommand(o);
}

// The PDF reports need Qt's GUI part for their fonts; every other command starts without it.
bool wantsPdf(int argc, char** argv) {
    bool exporting = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "export")
            exporting = true;
        else if (exporting && (arg == "journal" || arg == "plan" || arg == "admission" || arg == "protocol" ||
                               arg == "matrix-pdf" || arg == "briefing-journal" || arg == "medical-list" ||
                               arg == "referrals" || arg == "ppe-card" || arg == "ppe-need"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    tolvik::preferLargeHeapPages();
    tolvik::cli::prepareStandardStreams();
    // Scripts read stderr: it carries our one line on failure and nothing else, not Qt's own notices (such as
    // the offscreen platform's remarks about the session).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            print(stderr, oneLine(message));
    });
    std::unique_ptr<QCoreApplication> app;
    if (wantsPdf(argc, argv)) {
        // Nothing is ever shown: without a chosen platform, draw off screen so no display is needed. Windows'
        // own platform needs no display, and is the one the program ships.
#if !defined(Q_OS_WIN)
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    try {
        return run(QCoreApplication::arguments());
    } catch (const UsageError& e) {
        print(stderr, oneLine(e.message + u" Справка: tolvik --help"_s));
        return 2;
    } catch (const Failure& e) {
        print(stderr, oneLine(e.message));
        return 1;
    } catch (const Error& e) {
        print(stderr, oneLine(e.message()));
        return 1;
    } catch (const std::exception& e) {
        print(stderr, u"Не удалось выполнить команду: "_s + QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
