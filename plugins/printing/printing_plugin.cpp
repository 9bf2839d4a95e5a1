// Hands PDF documents to the system's printing: the print spooler's `lp` on Linux and macOS, the shell's
// "print" verb on Windows. Programs are started directly with an argument list, never through a shell.
#include "platform/registrar.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include "print_win.h"
#else
#include <QProcess>
#include <QStandardPaths>
#endif

using namespace Qt::StringLiterals;

namespace {

class SystemPrinting final : public tolvik::plugins::PrintService {
public:
    QString printPdf(const QString& path) override {
        const QFileInfo file(path);
        if (!file.isFile())
            return u"Файл «"_s + QDir::toNativeSeparators(path) + u"» не найден."_s;
#if defined(Q_OS_WIN)
        const unsigned long error =
            tolvik::plugins::win32::printWithShell(QDir::toNativeSeparators(file.absoluteFilePath()).toStdWString());
        if (error != 0)
            return u"Не удалось отправить документ на печать: нет программы, которая печатает PDF (код %1)."_s.arg(
                error);
        return {};
#else
        const QString lp = QStandardPaths::findExecutable(u"lp"_s);
        if (lp.isEmpty())
            return u"Печать недоступна: в системе нет программы печати lp (пакет cups-client)."_s;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // "--" ends the options, so no file name is read as one.
        process.start(lp, {u"--"_s, file.absoluteFilePath()});
        if (!process.waitForStarted(5000))
            return u"Не удалось запустить программу печати."_s;
        // lp only queues the job; it answers within moments unless the spooler is unreachable.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(1000);
            return u"Программа печати не ответила."_s;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
            return said.isEmpty() ? u"Не удалось отправить документ на печать."_s
                                  : u"Не удалось отправить документ на печать: "_s + said;
        }
        return {};
#endif
    }
};

} // namespace

TOLVIK_PLUGIN_EXPORT void tolvikRegisterPrintingPlugin(tolvik::plugins::Registrar* registrar) {
    registrar->addPrinting(std::make_unique<SystemPrinting>());
}
