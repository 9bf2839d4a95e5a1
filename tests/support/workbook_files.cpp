/*
 * Builds zip archives and small spreadsheet packages for tests. MiniBook::members() turns sheets,
 * shared strings and styles into a list of named parts, and zipArchive() writes such a list to a
 * temporary file with minizip and returns the bytes of that file. The XML fragments a test
 * supplies are pasted in as they are, so a part can be made malformed; only sheet names and the
 * texts given to inlineRow() are escaped.
 */
#include "support/workbook_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>
#ifdef Q_OS_WIN
#include <iowin32.h>
#endif

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace tolvik::test {

// Members go in one after another in the given order, and names are neither checked nor merged, so
// a repeated or odd name reaches the archive as it is. The file lives in a folder of its own that
// goes away with dir on return, which is why the result is a copy of the bytes and not a path.
QByteArray zipArchive(const std::vector<ZipMember>& members) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"book.zip"_s);
#ifdef Q_OS_WIN
    // The temporary folder of a user named in Cyrillic does not fit the narrow-character calls: wide ones instead.
    zlib_filefunc64_def io;
    fill_win32_filefunc64W(&io);
    const std::wstring wide = path.toStdWString();
    zipFile zip = zipOpen2_64(wide.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
#else
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
#endif
    if (!zip)
        throw std::runtime_error("zipOpen64 failed");
    for (const ZipMember& m : members) {
        const QByteArray name = m.name.toUtf8();
        zip_fileinfo info{};
        // Flag bit 11: the name is UTF-8. zip64 only when the member is produced in pieces (and may be large).
        const int large = m.produce ? 1 : 0;
        // The negative window size asks zlib for raw deflate data without a zlib header, the form
        // a zip member holds.
        if (zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    0, 1 << 11, large) != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip failed");
        // Appends one piece to the member opened just above. A producer may call it many times;
        // plain content goes through it once.
        const auto write = [zip](const QByteArray& bytes) {
            if (zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) != ZIP_OK)
                throw std::runtime_error("zipWriteInFileInZip failed");
        };
        if (m.produce)
            m.produce(write);
        else
            write(m.content);
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory at the end of the file, so it has to come before the
    // file is read back.
    zipClose(zip, nullptr);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the archive");
    return file.readAll();
}

namespace {

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace behind the r: prefix, and as the beginning of relationship types
// such as kRel + "/worksheet".
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray kPackageRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// Quotes are escaped along with the angle brackets and ampersands, which matters because sheet
// names land inside a quoted attribute.
QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

std::vector<ZipMember> MiniBook::members() const {
    QByteArray types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>)";
    QByteArray rootRels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + kPackageRel +
                          "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    QByteArray workbook = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                          kRel + "\">" + (date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + kPackageRel + "\">";
    std::vector<ZipMember> out;
    // One number ties a sheet together: sheets[0] becomes sheetId 1, relationship rId1 and the
    // part xl/worksheets/sheet1.xml. All three must change together or the workbook points at the
    // wrong part.
    for (size_t i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(qsizetype(i + 1));
        workbook += "<sheet name=\"" + escaped(sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
                    (sheets[i].state.isEmpty() ? QByteArray() : " state=\"" + sheets[i].state.toUtf8() + "\"") + "/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
        out.push_back({u"xl/worksheets/sheet"_s + QString::fromLatin1(n) + u".xml"_s,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" +
                           kRel + "\">" + sheets[i].body + "</worksheet>"});
    }
    workbook += "</sheets></workbook>";
    // The ids rS and rT, used here and for the styles, cannot collide with the numbered rId1, rId2
    // and so on of the sheets.
    if (!sharedStrings.isEmpty()) {
        rels += "<Relationship Id=\"rS\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        out.push_back({u"xl/sharedStrings.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + kMain +
                                                      "\">" + sharedStrings + "</sst>"});
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rT\" Type=\"" + kRel + "/styles\" Target=\"styles.xml\"/>";
        out.push_back({u"xl/styles.xml"_s, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"" + kMain +
                                               "\">" + styles + "</styleSheet>"});
    }
    rels += "</Relationships>";
    // These parts are copied into the list, so the insertion has to wait until workbook and rels
    // have received their closing tags.
    out.insert(out.begin(), {{u"[Content_Types].xml"_s, types},
                             {u"_rels/.rels"_s, rootRels},
                             {u"xl/workbook.xml"_s, workbook},
                             {u"xl/_rels/workbook.xml.rels"_s, rels}});
    // A replacement keeps the place of the part it replaces and brings its own producer, if it has
    // one. Unknown names are appended, so of two extras with the same new name the second
    // overwrites the first.
    for (const ZipMember& e : extra) {
        bool replaced = false;
        for (ZipMember& m : out)
            if (m.name == e.name) {
                m = e;
                replaced = true;
            }
        if (!replaced)
            out.push_back(e);
    }
    return out;
}

// Cells carry no reference of their own, so their column follows from their order alone: the third
// text is the third column. An empty text still yields a cell and thus holds its place.
QByteArray inlineRow(int number, const std::vector<QString>& cells) {
    QByteArray row = "<row r=\"" + QByteArray::number(number) + "\">";
    for (const QString& cell : cells)
        row += "<c t=\"inlineStr\"><is><t>" + escaped(cell) + "</t></is></c>";
    return row + "</row>";
}

} // namespace tolvik::test
