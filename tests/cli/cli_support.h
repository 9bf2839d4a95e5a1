#pragma once

// The command-line program run as a separate process, exactly as scripts run it, for the tests in this folder.

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tolvik::test {

using namespace Qt::StringLiterals;


struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the real command, as a script would, with its current folder in `cwd`.
inline Outcome runTolvik(const QStringList& args, const QString& cwd, const QByteArray& input = {},
                  bool withoutDisplay = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (withoutDisplay) {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
    }
    env.insert(u"TOLVIK_DATA_DIR"_s, QDir(cwd).filePath(u"default-data"_s)); // never the user's own data
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(TOLVIK_CLI), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60'000))
        return {};
    return Outcome{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CliFixture : ::testing::Test {
    TempDir work;
    QString data = work.file(u"data"_s);
    QString fresh = work.file(u"fresh"_s);

    void importFixture() {
        const Outcome r = runTolvik(
            {u"import"_s, QStringLiteral(TOLVIK_FIXTURES "/staff_cp1251.csv"), u"--data-dir"_s, data}, work.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_EQ(r.out, u"новых сотрудников: 2, требований: 2\n"_s);
    }
};

} // namespace tolvik::test
