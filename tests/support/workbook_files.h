#pragma once

// Workbooks made part by part for the reader's tests: any XML in any part, names the archive should never hold,
// sizes no real workbook has. Zipped by minizip, the library the program reads them with.

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace tolvik::test {

// One member of an archive: its name and content, or a writer that produces the content in pieces (for members
// far larger than memory should hold).
struct ZipMember {
    QString name;
    QByteArray content;
    std::function<void(const std::function<void(const QByteArray&)>& write)> produce = {};
};

// A zip archive of the members, deflated.
QByteArray zipArchive(const std::vector<ZipMember>& members);

// A minimal workbook: sheets given by the XML inside <worksheet> (the sheetData and, say, mergeCells), optional
// shared strings (the <si> items) and styles (the inside of <styleSheet>).
struct MiniBook {
    struct Sheet {
        QString name;
        QByteArray body;
        QString state = {}; // "hidden" for a hidden sheet
    };
    std::vector<Sheet> sheets;
    QByteArray sharedStrings = {};
    QByteArray styles = {};
    bool date1904 = false;
    std::vector<ZipMember> extra = {}; // further members, or replacements of the ones above (the same name)

    std::vector<ZipMember> members() const;
    QByteArray bytes() const { return zipArchive(members()); }
};

// "<row r=\"N\">…</row>" of inline-string cells, for building sheet bodies quickly.
QByteArray inlineRow(int number, const std::vector<QString>& cells);

} // namespace tolvik::test
