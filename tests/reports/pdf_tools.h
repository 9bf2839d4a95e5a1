#pragma once

// Reading produced PDFs back with the poppler tools, as a person checking the file would.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvik::test {

// Runs one poppler tool on the bytes; fails the test when the tool is missing or fails.
inline QString runPdfTool(const QString& tool, const QStringList& args, const QByteArray& pdf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return {};
    }
    file.close();
    QProcess proc;
    QStringList all = QStringList(args) << path;
    if (tool == QStringLiteral("pdftotext"))
        all << QStringLiteral("-"); // text to standard output
    proc.start(tool, all);
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << proc.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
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
