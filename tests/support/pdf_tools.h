#pragma once

// Reading produced PDFs back with the poppler tools, as a person checking the file would.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tolvik::test {

inline QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs one poppler tool on the bytes; fails the test when the tool is missing or fails.
inline QString runPdfTool(const QString& tool, const QStringList& args, const QByteArray& pdf) {
#if defined(TOLVIK_PDF_TOOLS)
    // Under Wine the tools are this machine's own programs (TOLVIK_PDF_TOOLS is their folder seen from Windows,
    // "Z:/usr/bin/"). Wine starts such a program detached, so a shell runs it and leaves its output and exit code
    // in files, written where both sides see them, which are awaited here.
    const QString drive = QStringLiteral(TOLVIK_PDF_TOOLS).left(2);
    QTemporaryDir dir(drive + QStringLiteral("/tmp/tolvik-pdf-XXXXXX"));
    const auto here = [&drive](const QString& path) { return path.mid(drive.size()); };
#else
    QTemporaryDir dir;
#endif
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    file.close();
    QStringList all = QStringList(args);
#if defined(TOLVIK_PDF_TOOLS)
    all << here(path);
    if (tool == QStringLiteral("pdftotext"))
        all << QStringLiteral("-");
    QString script = QStringLiteral("/usr/bin/") + tool;
    for (const QString& arg : all)
        script += QStringLiteral(" '") + arg + QStringLiteral("'");
    script += QStringLiteral(" >'%1' 2>'%2'; echo $? >'%3.part' && mv '%3.part' '%3'\n")
                  .arg(here(dir.filePath(QStringLiteral("out"))), here(dir.filePath(QStringLiteral("err"))),
                       here(dir.filePath(QStringLiteral("code"))));
    QFile scriptFile(dir.filePath(QStringLiteral("run.sh")));
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script.toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write the script for " << tool.toStdString();
        return {};
    }
    scriptFile.close();
    // Its standard streams lead nowhere: inherited, they would keep the test runner waiting for their end.
    QProcess shell;
    shell.setProgram(drive + QStringLiteral("/bin/sh"));
    shell.setArguments({here(scriptFile.fileName())});
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    if (!shell.startDetached()) {
        ADD_FAILURE() << "cannot start /bin/sh for " << tool.toStdString();
        return {};
    }
    const QString codeFile = dir.filePath(QStringLiteral("code"));
    for (int waited = 0; waited < 600 && !QFile::exists(codeFile); ++waited)
        QThread::msleep(100);
    if (readWhole(codeFile).trimmed() != "0") {
        ADD_FAILURE() << tool.toStdString()
                      << " failed: " << readWhole(dir.filePath(QStringLiteral("err"))).toStdString();
        return {};
    }
    return QString::fromUtf8(readWhole(dir.filePath(QStringLiteral("out"))));
#else
    all << path;
    if (tool == QStringLiteral("pdftotext"))
        all << QStringLiteral("-"); // text to standard output
    QProcess proc;
    proc.start(tool, all);
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << proc.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
#endif
}

// The text of every page, laid out as on paper (pdftotext -layout); pages are separated by form feeds.
inline QStringList pdfPages(const QByteArray& pdf) {
    QStringList pages = runPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}, pdf).split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

inline QString pdfInfo(const QByteArray& pdf) {
    return runPdfTool(QStringLiteral("pdfinfo"), {}, pdf);
}
inline QString pdfFonts(const QByteArray& pdf) {
    return runPdfTool(QStringLiteral("pdffonts"), {}, pdf);
}

} // namespace tolvik::test
