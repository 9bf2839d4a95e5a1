#pragma once

// Workbooks the program writes, read back by openpyxl as another program would read them
// (tests/fixtures/workbooks/dump_workbook.py).
#include "support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace tolvik::test {

inline bool openpyxlHere() {
#if defined(TOLVIK_PDF_TOOLS)
    return false; // under Wine: tools/test-windows reads the Windows program's workbooks with openpyxl instead
#else
    return QFile::exists(QStringLiteral("/usr/bin/python3"));
#endif
}

// The one sheet of the workbook: title, freeze, filter, boldHeader, widths, rows, fills.
inline QJsonObject readByOpenpyxl(const QByteArray& book) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("book.xlsx"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(book) == book.size());
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TOLVIK_FIXTURES "/workbooks/dump_workbook.py"), path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray sheets = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    EXPECT_EQ(sheets.size(), 1);
    return sheets.first().toObject();
}

// The rows a line each, « | » between cells, «-» for an empty one, numbers as QString::number writes them.
inline QString rowsText(const QJsonArray& rows) {
    QStringList lines;
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << (cell.isNull()     ? QStringLiteral("-")
                      : cell.isDouble() ? QString::number(cell.toDouble())
                                        : cell.toString());
        lines << cells.join(QStringLiteral(" | "));
    }
    return lines.join(QChar(u'\n'));
}

} // namespace tolvik::test
