/*
 * Reads an Excel workbook held in memory and gives its sheets as rows of text, close to what Excel
 * shows. Opening indexes the archive and follows relationships from the package to the workbook
 * and its worksheets; cells are read only when a sheet is asked for, after shared strings and date
 * styles are loaded once and kept. Each part is inflated in chunks that feed an XML parser, under
 * one running count of unpacked bytes. Filling merged ranges, sorting rows and dropping empty left
 * columns need the whole sheet and happen over collected rows. Input that cannot be read ends in a
 * FormatError.
 */
#include "formats/xlsx_reader.h"

#include "domain/errors.h"
#include "domain/text.h"

#include <QDate>
#include <QHash>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

FormatError notWorkbook() {
    return FormatError(u"Файл повреждён или это не книга Excel (.xlsx)."_s);
}
FormatError tooLarge(qint64 limit) {
    // The shift turns bytes into whole megabytes for the message: 268435456 bytes are shown as
    // 256.
    return FormatError(u"Книга слишком велика: в распакованном виде больше "_s + QString::number(limit >> 20) +
                       u" МБ."_s);
}
FormatError tooCompressed(const QString& part, int ratio) {
    return FormatError(u"Книга не прочитана: часть «"_s + part + u"» распаковывается больше чем в "_s +
                       QString::number(ratio) + u" раз — так сжимают только файлы, сделанные для атаки."_s);
}
FormatError tooManyParts() {
    return FormatError(u"Книга не прочитана: в ней больше "_s + QString::number(kMaxWorkbookParts) +
                       u" частей (листов, картинок и других файлов архива)."_s);
}
FormatError outsidePath() {
    return FormatError(u"Книга повреждена: в архиве есть путь за его пределы."_s);
}
FormatError hostileXml() {
    return FormatError(u"В книге есть недопустимая разметка (DOCTYPE или сущности XML), она не будет прочитана."_s);
}

// Excel keeps at most this many characters in a cell; a longer text in a file is cut here rather than held whole.
constexpr qsizetype kMaxCellText = 32767;

// minizip reads the archive through these functions, over the bytes held in memory.
struct Memory {
    // Borrowed, not owned: the array must stay in place and unchanged for as long as the archive
    // is open.
    const QByteArray* bytes = nullptr;
    qint64 pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int) {
    // The Memory passed as `opaque` serves as the stream as well, so there is a single read
    // position and opening only rewinds it. The file name is ignored.
    static_cast<Memory*>(opaque)->pos = 0;
    return opaque;
}
uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* m = static_cast<Memory*>(stream);
    // Near the end a read is cut to what is left: with 10 bytes remaining, a request for 16
    // returns 10, and the next one returns 0.
    const qint64 n = std::clamp<qint64>(m->bytes->size() - m->pos, 0, qint64(size));
    if (n > 0)
        std::memcpy(buf, m->bytes->constData() + m->pos, size_t(n));
    m->pos += n;
    return uLong(n);
}
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) {
    // Nothing is written through these functions; zero bytes taken reports any attempt as failed.
    return 0;
}
ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<Memory*>(stream)->pos);
}
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<Memory*>(stream);
    const qint64 size = m->bytes->size();
    // The offset is unsigned and is compared before it is converted, so a huge value cannot turn
    // negative. Both terms of the sum below are then at most the size of the data, and the sum
    // cannot overflow.
    if (offset > ZPOS64_T(size))
        return -1;
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = m->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = size;
    const qint64 target = base + qint64(offset);
    // Standing exactly at the end is allowed, beyond it is not; measured from the end, only an
    // offset of 0 therefore passes.
    if (target > size)
        return -1;
    m->pos = target;
    return 0;
}
int ZCALLBACK memClose(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK memError(voidpf, voidpf) {
    return 0;
}

// A part's name as the archive is searched: OOXML names are case-insensitive.
QString partKey(QStringView name) {
    return name.toString().toLower();
}

// A name no archive of a workbook holds: absolute, with a drive, backslashes or a step up. Nothing is ever
// unpacked to disk, but such a file was made to attack some reader, and is refused whole.
bool escapesArchive(QStringView name) {
    if (name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':'))
        return true;
    // Whole segments are compared, so "xl/../a.xml" is refused while a name such as "xl/a..b.xml"
    // passes.
    for (QStringView segment : name.split(u'/'))
        if (segment == u"..")
            return true;
    return false;
}

// A relationship's target against the folder of the part that names it; nothing when it leads out of the archive.
std::optional<QString> resolveTarget(QStringView folder, QStringView target) {
    // A leading slash counts from the root of the archive, anything else from the naming part's
    // folder. From "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
    // "../docProps/app.xml" gives "docProps/app.xml".
    const QString path = target.startsWith(u'/') ? target.mid(1).toString() : folder.toString() + target.toString();
    QStringList out;
    for (const QString& segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".")
            continue;
        if (segment == u"..") {
            // A step up with nothing left to remove would leave the archive: from "xl/",
            // "../../a.xml" ends here.
            if (out.isEmpty())
                return std::nullopt;
            out.removeLast();
            continue;
        }
        out << segment;
    }
    return out.join(u'/');
}

QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    // The closing slash is kept, so a name can be appended directly; a part at the root gives an
    // empty folder.
    return slash < 0 ? QString() : part.left(slash + 1);
}

// How Excel's general format shows a number: whole numbers without a point, others with up to 15 digits.
QString numberText(double v) {
    if (!std::isfinite(v))
        return QString();
    // Below 1e15 a whole number fits qint64 exactly, so 5.0 becomes "5" and not an exponent form.
    // Larger ones take the path below.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    // Fifteen digits hide the noise of binary fractions: the sum of 0.1 and 0.2 comes out as
    // "0.3".
    return QString::number(v, 'g', 15);
}

// An ISO date or date and time, as cells of type "d" hold it, as «дд.мм.гггг».
QString isoDateText(const QString& iso) {
    // Only the date part is used, so "2025-03-07T10:30:00" gives "07.03.2025". A text that is no
    // valid date is returned unchanged, for the reader of the table to judge.
    const QDate d = QDate::fromString(iso.left(10), Qt::ISODate);
    return d.isValid() ? QString::asprintf("%02d.%02d.%04d", d.day(), d.month(), d.year()) : iso;
}

struct Relationship {
    QString type, target;
    bool external = false;
};

// Both corners are included. Rows count from 1 as in the file, columns from 0 as in the cell
// lists.
struct MergedRange {
    int firstRow, firstColumn, lastRow, lastColumn;
};

// "B3" -> row 3 (from 1); 0 when there is no row number.
int rowOfReference(QStringView reference) {
    qsizetype i = 0;
    // Steps over the column letters; what remains must be a plain positive number, so "$B$3" gives
    // 0.
    while (i < reference.size() && reference[i].isLetter())
        ++i;
    bool ok = false;
    const int row = reference.mid(i).toInt(&ok);
    return ok && row > 0 ? row : 0;
}

std::optional<MergedRange> parseRange(QStringView ref) {
    const qsizetype colon = ref.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QStringView a = ref.left(colon), b = ref.mid(colon + 1);
    // "B3:C5" becomes rows 3 to 5 and columns 1 to 2. A reference that lacks a row or column, or
    // whose corners are reversed, fails the check below and gives nothing.
    MergedRange r{rowOfReference(a), _columnOfReference(a), rowOfReference(b), _columnOfReference(b)};
    if (r.firstRow <= 0 || r.lastRow < r.firstRow || r.firstColumn < 0 || r.lastColumn < r.firstColumn)
        return std::nullopt;
    return r;
}

} // namespace

bool isWorkbookName(QStringView fileName) {
    return fileName.endsWith(u".xlsx", Qt::CaseInsensitive) || fileName.endsWith(u".xlsm", Qt::CaseInsensitive);
}

bool looksLikeWorkbook(const QByteArray& bytes) {
    // A workbook protected by a password (and an old .xls) is a compound document: refused by the reader with
    // a word on what to do, rather than read as text.
    return bytes.startsWith("PK\x03\x04") || bytes.startsWith("\xD0\xCF\x11\xE0");
}

int _columnOfReference(QStringView reference) {
    // Held in 64 bits, so that the multiplication by 26 cannot overflow before the cap below is
    // tested.
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const char16_t c = reference[i].unicode();
        int letter;
        if (c >= u'A' && c <= u'Z')
            letter = c - u'A';
        else if (c >= u'a' && c <= u'z')
            letter = c - u'a';
        else
            break;
        // Letters are digits from 1 to 26 without a zero: for "AB12", A gives 1 and B gives 1 * 26
        // + 2 = 28, so the returned index, counted from 0, is 27.
        column = column * 26 + letter + 1;
        if (column > (qint64(1) << 24)) // beyond any sheet; the caller ignores it like any column past its limit
            return int(qint64(1) << 24);
    }
    // Without a leading letter the result is -1, which lets readSheet place the cell after the
    // previous one.
    return i == 0 ? -1 : int(column - 1);
}

QString _workbookDateText(double serial, bool date1904) {
    // Beyond 31.12.9999 (2,958,465 in the 1900 system) Excel shows no date.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return QString();
    // A time of day rounds to the millisecond, as Excel shows it: 23:59:59.9996 is still the same day.
    const qint64 day = qint64(std::floor(serial + 0.5 / 86400000.0));
    QDate date;
    if (date1904) {
        // The 1904 system starts at day 0 with 1 January 1904 and has no extra leap day, so no
        // correction is needed.
        date = QDate(1904, 1, 1).addDays(day);
    } else {
        // Day 1 is 1 January 1900. Excel counts a 29 February 1900 that never was (day 60), so from day 61 on
        // the count runs one ahead of the calendar. Day 60 itself is shown as Excel shows it; no calendar
        // accepts it, so the import reports it as a date it cannot read.
        if (day < 1)
            return QString();
        if (day == 60)
            return u"29.02.1900"_s;
        // Two starting points absorb the extra day: 59 gives 28.02.1900 from the first, 61 gives
        // 01.03.1900 from the second, and 45723 gives 07.03.2025.
        date = day < 60 ? QDate(1899, 12, 31).addDays(day) : QDate(1899, 12, 30).addDays(day);
    }
    if (!date.isValid() || date.year() > 9999)
        return QString();
    return QString::asprintf("%02d.%02d.%04d", date.day(), date.month(), date.year());
}

// The number is tried before the code because built-in formats are usually not written out in the
// file, and their code arrives here empty.
bool _isDateFormat(int numFmtId, QStringView code) {
    // The built-in date and time formats (the ones from 27 on are the East Asian dates).
    if ((numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 27 && numFmtId <= 36) ||
        (numFmtId >= 45 && numFmtId <= 47) || (numFmtId >= 50 && numFmtId <= 58))
        return true;
    // A code with day, month, year, hour or second parts outside quoted text, escapes and [colour]/[$-419]
    // brackets ("General" has none of them).
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Quoted text is jumped over whole, so the letters in 0.00"dm" make no date. A quote or
        // bracket that is never closed ends the scan, and the format counts as a number.
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // These three signs take the next character as a literal, a width or a filler, so that
            // character is skipped as well.
            ++i;
        } else if (c == u'[') {
            // Skipping brackets keeps the "d" of [Red] from counting. An elapsed time such as
            // [h]:mm is still recognised by the letters after the bracket.
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            i = end;
        } else {
            const char16_t l = c.toLower().unicode();
            if (l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u's')
                return true;
        }
    }
    return false;
}

// Holds the open archive and all that was learnt from it. The archive reads through `memory`,
// which points at `bytes` in this same object, so a Data must stay where it was built and not be
// copied or moved; XlsxReader keeps it behind a pointer.
struct XlsxReader::Data {
    QByteArray bytes;
    Memory memory;
    unzFile zip = nullptr;
    WorkbookLimits limits;
    struct Entry {
        // Lets a part be reached again directly, without a search through the archive's directory.
        unz64_file_pos pos;
        qint64 packed = 0; // minizip reads no more of the part than this
    };
    QHash<QString, Entry> entries;
    // Bytes inflated so far over all parts and all reads, not per part. It is mutable because
    // reading is const for callers; readRows puts it back before a second pass.
    mutable qint64 unpacked = 0;

    std::vector<WorkbookSheet> sheets;
    // Runs parallel to `sheets`: the same index gives a sheet's name and its part, so both are
    // filled together.
    std::vector<QString> sheetParts;
    bool date1904 = false;
    QString sharedStringsPart, stylesPart;
    // Unset means not read yet, while an empty list means the workbook has no shared strings. The
    // same holds for dateStyles, which is indexed by a cell's style number.
    mutable std::optional<std::vector<QString>> sharedStrings;
    mutable std::optional<std::vector<bool>> dateStyles;

    ~Data() {
        // The archive is closed here, before the members go, while the bytes it reads from still
        // exist.
        if (zip)
            unzClose(zip);
    }

    bool has(const QString& part) const { return entries.contains(partKey(part)); }

    // Inflates one part chunk by chunk, counting every byte against the limit of the whole workbook.
    void readPart(const QString& name, const std::function<void(const char*, int)>& chunk) const {
        const auto found = entries.constFind(partKey(name));
        if (found == entries.cend())
            throw notWorkbook();
        // A copy, because minizip takes the position by a non-const pointer and the index is const
        // here.
        unz64_file_pos pos = found->pos;
        const qint64 packed = found->packed;
        if (unzGoToFilePos64(zip, &pos) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
            throw notWorkbook();
        // Closes the part when an exception leaves the function, including one thrown by `chunk`.
        // The normal way out closes it by hand, because the result of that close matters.
        struct Closer {
            unzFile zip;
            bool open = true;
            ~Closer() {
                if (open)
                    unzCloseCurrentFile(zip);
            }
        } closer{zip};
        // At least one byte: a read into an empty buffer would return 0 and look like the end of
        // the part.
        std::vector<char> buffer(size_t(std::max(limits.chunk, 1)));
        qint64 inflated = 0;
        for (;;) {
            const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
            if (n < 0)
                throw notWorkbook();
            if (n == 0)
                break;
            // Counted before the chunk is handed on, so data over the limit never reaches the
            // parser.
            unpacked += n;
            inflated += n;
            if (unpacked > limits.unpacked)
                throw tooLarge(limits.unpacked);
            // The ratio is judged only past ratioGrace bytes, since small repetitive parts may
            // compress very well. With a ratio of 100, for instance, a part of 5000 packed bytes
            // is refused from 500000 inflated ones on. The maximum with 1 avoids a division by
            // zero.
            if (inflated > limits.ratioGrace && inflated / std::max<qint64>(packed, 1) >= limits.ratio)
                throw tooCompressed(name, limits.ratio);
            chunk(buffer.data(), n);
        }
        // Cleared first, so that the guard does not close the part a second time when the check
        // below throws.
        closer.open = false;
        if (unzCloseCurrentFile(zip) != UNZ_OK) // a wrong checksum: the part is not what was packed
            throw notWorkbook();
    }

    // Parses one part as it is inflated; `token` sees every token but the document's start and end.
    void parsePart(const QString& name, const std::function<void(QXmlStreamReader&)>& token) const {
        QXmlStreamReader xml;
        bool ended = false;
        // Takes every token that the data received so far allows, and is run again after each
        // chunk; the parser keeps its place in between.
        const auto drain = [&xml, &token, &ended] {
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType t = xml.readNext();
                switch (t) {
                case QXmlStreamReader::Invalid:
                    // Nothing to do yet: an error also ends the loop, and the check after it tells
                    // a real one from a mere lack of data.
                    break;
                case QXmlStreamReader::DTD:
                case QXmlStreamReader::EntityReference:
                    // Refused as soon as the token appears, so no declaration in the file gets to
                    // define what its text expands to.
                    throw hostileXml();
                case QXmlStreamReader::EndDocument:
                    ended = true;
                    break;
                default:
                    token(xml);
                }
            }
            // A premature end only means that the next chunk has not arrived; the parser goes on
            // after addData. Any other error is final.
            if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                throw notWorkbook();
        };
        readPart(name, [&xml, &drain](const char* data, int n) {
            // Copied, because readPart uses its buffer again for the next chunk.
            xml.addData(QByteArray(data, n));
            drain();
        });
        // The data ran out before the root element was closed, so the part is cut short.
        if (!ended)
            throw notWorkbook();
    }

    std::map<QString, Relationship> relationships(const QString& part) const {
        // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels", and the empty name, which
        // stands for the package itself, to "_rels/.rels".
        const QString relsPart = folderOf(part) + u"_rels/"_s + part.mid(folderOf(part).size()) + u".rels"_s;
        std::map<QString, Relationship> out;
        // A part without relationships simply has no such file, so this gives an empty map and no
        // error.
        if (!has(relsPart))
            return out;
        parsePart(relsPart, [&out](QXmlStreamReader& xml) {
            if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                return;
            const QXmlStreamAttributes a = xml.attributes();
            out[a.value(QLatin1String("Id")).toString()] =
                Relationship{a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString(),
                             a.value(QLatin1String("TargetMode")) == u"External"};
        });
        return out;
    }

    // Callers leave out external relationships first, because those name something outside the
    // archive and not a part.
    QString target(const QString& fromPart, const Relationship& r) const {
        const auto path = resolveTarget(folderOf(fromPart), r.target);
        if (!path)
            throw outsidePath();
        return *path;
    }

    // Needs `bytes` and `limits` set beforehand and runs once. It finds the parts and lists the
    // sheets; shared strings and styles are only located here and are read with the first sheet.
    void open() {
        // A workbook protected by a password, or an old .xls, is a compound document, not a zip archive.
        if (bytes.startsWith("\xD0\xCF\x11\xE0"))
            throw FormatError(u"Книга защищена паролем или сохранена в старом формате .xls: сохраните её в Excel "
                              u"как «Книга Excel (.xlsx)» без пароля."_s);
        memory.bytes = &bytes;
        zlib_filefunc64_def io{};
        io.zopen64_file = memOpen;
        io.zread_file = memRead;
        io.zwrite_file = memWrite;
        io.ztell64_file = memTell;
        io.zseek64_file = memSeek;
        io.zclose_file = memClose;
        io.zerror_file = memError;
        io.opaque = &memory;
        // The name can be empty because memOpen ignores it.
        zip = unzOpen2_64("", &io);
        if (!zip)
            throw notWorkbook();
        // Starts at zero, so when the call below fails without filling it in, the choice falls on
        // notWorkbook().
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > ZPOS64_T(kMaxWorkbookParts))
            throw global.number_entry > ZPOS64_T(kMaxWorkbookParts) ? tooManyParts() : notWorkbook();
        for (int step = unzGoToFirstFile(zip); step == UNZ_OK; step = unzGoToNextFile(zip)) {
            unz_file_info64 info{};
            char name[1024];
            // A name that does not fit the buffer would come back cut and might match the wrong
            // part, so the workbook is refused.
            if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
                info.size_filename >= sizeof name)
                throw notWorkbook();
            const QString text = QString::fromUtf8(name, qsizetype(info.size_filename));
            // Asked of every entry, including those that would never be read.
            if (escapesArchive(text))
                throw outsidePath();
            if (info.flag & 1) // encrypted entry
                throw notWorkbook();
            // An early refusal by the declared size. readPart counts the real bytes as well, since
            // the declared figure need not be true.
            if (info.uncompressed_size > ZPOS64_T(limits.unpacked))
                throw tooLarge(limits.unpacked);
            Entry entry{};
            entry.packed = qint64(info.compressed_size);
            if (unzGetFilePos64(zip, &entry.pos) != UNZ_OK)
                throw notWorkbook();
            // Names that differ only in case share one key, and the later entry replaces the
            // earlier.
            entries.insert(partKey(text), entry);
            if (entries.size() > kMaxWorkbookParts)
                throw tooManyParts();
        }

        // The package's own relationships name the workbook part.
        QString workbook = u"xl/workbook.xml"_s;
        // Only the end of the type is compared, because the two variants of the OOXML standard use
        // different prefixes before it. When no relationship names the workbook, the usual path
        // stays.
        for (const auto& [id, r] : relationships(QString()))
            if (r.type.endsWith(u"/officeDocument") && !r.external)
                workbook = target(QString(), r);
        if (!has(workbook))
            throw notWorkbook();

        // A sheet's relationship id says nothing about its part until the workbook's relationships
        // are read, so the sheets are first collected in the workbook's order and matched
        // afterwards.
        struct SheetRef {
            WorkbookSheet sheet;
            QString relId;
        };
        std::vector<SheetRef> refs;
        parsePart(workbook, [this, &refs](QXmlStreamReader& xml) {
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                return;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"workbookPr") {
                const QStringView v = a.value(QLatin1String("date1904"));
                date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                QString relId;
                // The relationship id is the attribute "id" with a namespace prefix, usually
                // written r:id. The prefix itself is free to vary, so only its presence is
                // required.
                for (const QXmlStreamAttribute& attr : a)
                    if (attr.name() == u"id" && !attr.prefix().isEmpty())
                        relId = attr.value().toString();
                const QStringView state = a.value(QLatin1String("state"));
                refs.push_back({WorkbookSheet{a.value(QLatin1String("name")).toString(),
                                              state == u"hidden" || state == u"veryHidden"},
                                relId});
            }
        });
        const auto rels = relationships(workbook);
        for (const SheetRef& ref : refs) {
            const auto r = rels.find(ref.relId);
            // Chart sheets and dialog sheets have no cells; only worksheets are offered.
            if (r == rels.end() || r->second.external || !r->second.type.endsWith(u"/worksheet"))
                continue;
            const QString part = target(workbook, r->second);
            // A worksheet that is listed but absent from the archive makes the whole workbook
            // unreadable, rather than leaving a sheet out unnoticed.
            if (!has(part))
                throw notWorkbook();
            sheets.push_back(ref.sheet);
            sheetParts.push_back(part);
        }
        if (sheets.empty())
            throw FormatError(u"В книге нет ни одного листа с ячейками."_s);
        // Both parts are optional: without them the paths stay empty, and the lists built from
        // them are empty too.
        for (const auto& [id, r] : rels) {
            if (r.external)
                continue;
            if (r.type.endsWith(u"/sharedStrings"))
                sharedStringsPart = target(workbook, r);
            else if (r.type.endsWith(u"/styles"))
                stylesPart = target(workbook, r);
        }
    }

    const std::vector<QString>& strings() const {
        if (sharedStrings)
            return *sharedStrings;
        // Built aside and stored only when complete, so a parse that throws leaves the cache
        // unset.
        std::vector<QString> list;
        if (!sharedStringsPart.isEmpty() && has(sharedStringsPart)) {
            QString text;
            bool inItem = false, capture = false;
            int phonetic = 0;
            parsePart(sharedStringsPart, [&](QXmlStreamReader& xml) {
                switch (xml.tokenType()) {
                case QXmlStreamReader::StartElement:
                    if (xml.name() == u"si") {
                        inItem = true;
                        // The text is cleared for each item and not for each "t", because
                        // formatted text is split into runs: "Ива" and "нов" in one item make
                        // "Иванов".
                        text.clear();
                    } else if (xml.name() == u"rPh") {
                        ++phonetic; // the reading of East Asian text, not part of what the cell shows
                    } else if (xml.name() == u"t") {
                        capture = inItem && phonetic == 0;
                    }
                    break;
                case QXmlStreamReader::EndElement:
                    if (xml.name() == u"si") {
                        // Added even when empty, since cells refer to strings by position and a
                        // skipped one would shift all that follow.
                        list.push_back(text);
                        inItem = false;
                    } else if (xml.name() == u"rPh") {
                        --phonetic;
                    } else if (xml.name() == u"t") {
                        capture = false;
                    }
                    break;
                case QXmlStreamReader::Characters:
                    if (capture && text.size() < kMaxCellText)
                        text += xml.text().left(kMaxCellText - text.size());
                    break;
                default:
                    break;
                }
            });
        }
        sharedStrings = std::move(list);
        return *sharedStrings;
    }

    const std::vector<bool>& dates() const {
        if (dateStyles)
            return *dateStyles;
        std::vector<bool> list;
        if (!stylesPart.isEmpty() && has(stylesPart)) {
            // Format codes by their number. The standard places them ahead of cellXfs in the part,
            // so they are known by the time the cell styles are met.
            QHash<int, QString> codes;
            bool inCellXfs = false;
            parsePart(stylesPart, [&](QXmlStreamReader& xml) {
                if (xml.tokenType() == QXmlStreamReader::StartElement) {
                    const QXmlStreamAttributes a = xml.attributes();
                    if (xml.name() == u"numFmt")
                        codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                     a.value(QLatin1String("formatCode")).toString());
                    else if (xml.name() == u"cellXfs")
                        inCellXfs = true;
                    else if (xml.name() == u"xf" && inCellXfs) {
                        // Only the entries inside cellXfs count, because a cell's style number is
                        // a position in that list; the named styles have "xf" elements of their
                        // own elsewhere.
                        const int id = a.value(QLatin1String("numFmtId")).toInt();
                        list.push_back(_isDateFormat(id, codes.value(id)));
                    }
                } else if (xml.tokenType() == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                    inCellXfs = false;
                }
            });
        }
        dateStyles = std::move(list);
        return *dateStyles;
    }

    // Calls `row` for each row that has a filled cell, in the order of the file, with its number
    // from 1 and its cells by column from 0. The callback may move the cells away, as the list is
    // cleared afterwards. Merged ranges stand after the rows in a sheet, so `merges`, which may be
    // null, is complete only on return.
    void readSheet(int sheet, const std::function<void(int, QStringList&)>& row,
                   std::vector<MergedRange>* merges) const {
        if (sheet < 0 || size_t(sheet) >= sheetParts.size())
            throw FormatError(u"В книге нет такого листа."_s);
        // Both lists are loaded before the sheet is opened: the archive reads one part at a time,
        // and the parse below could not stop to fetch another.
        const std::vector<QString>& shared = strings();
        const std::vector<bool>& dateStyle = dates();

        enum class Capture { none, value, inlineText };
        Capture capture = Capture::none;
        // Rows and cells may come without a position; nextRow and nextColumn then place them right
        // after the previous one.
        int rowNumber = 0, nextRow = 1, column = 0, nextColumn = 0, style = 0, rows = 0, inInline = 0, phonetic = 0;
        QString type, value, inlineText;
        bool hasInline = false;
        QStringList cells;

        const auto cellText = [&]() -> QString {
            if (type == u"s") {
                bool ok = false;
                const qsizetype index = trimmed(value).toLongLong(&ok);
                // An index outside the list means that the parts do not belong together, so the
                // workbook is refused instead of showing an empty cell.
                if (!ok || index < 0 || size_t(index) >= shared.size())
                    throw notWorkbook();
                return shared[size_t(index)];
            }
            // Inline text is also accepted from a cell that does not declare its type.
            if (type == u"inlineStr" || (type.isEmpty() && hasInline))
                return inlineText;
            if (type == u"str" || type == u"e")
                return value;
            if (type == u"b")
                return value.isEmpty() ? QString() : value == u"1" ? u"ИСТИНА"_s : u"ЛОЖЬ"_s;
            if (type == u"d")
                return isoDateText(trimmed(value));
            // A cell that is only formatted has no value and gives no text.
            if (value.isEmpty())
                return QString();
            bool ok = false;
            const double number = value.toDouble(&ok);
            // A value that is no finite number is kept as written and not lost.
            if (!ok || !std::isfinite(number))
                return value;
            // A style number outside the list means no date. When the serial has no date either,
            // the number is shown: 0.5 with a date format gives "0.5" in the 1900 system.
            if (style >= 0 && size_t(style) < dateStyle.size() && dateStyle[size_t(style)]) {
                const QString date = _workbookDateText(number, date1904);
                if (!date.isEmpty())
                    return date;
            }
            return numberText(number);
        };

        parsePart(sheetParts[size_t(sheet)], [&](QXmlStreamReader& xml) {
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                if (name == u"c") {
                    const QXmlStreamAttributes a = xml.attributes();
                    const int col = _columnOfReference(a.value(QLatin1String("r")));
                    // "C7" puts the cell in column 2, and a following cell without a reference
                    // then goes to column 3.
                    column = col < 0 ? nextColumn : col;
                    nextColumn = column + 1;
                    type = a.value(QLatin1String("t")).toString();
                    style = a.value(QLatin1String("s")).toInt();
                    // Everything gathered for a cell is reset here, otherwise an empty cell would
                    // repeat the text of the one before it.
                    value.clear();
                    inlineText.clear();
                    hasInline = false;
                } else if (name == u"v") {
                    capture = Capture::value;
                } else if (name == u"is") {
                    ++inInline;
                    hasInline = true;
                } else if (name == u"rPh") {
                    ++phonetic;
                } else if (name == u"t") {
                    // Text counts only inside "is" and outside a phonetic reading.
                    capture = inInline > 0 && phonetic == 0 ? Capture::inlineText : Capture::none;
                } else if (name == u"row") {
                    const int r = xml.attributes().value(QLatin1String("r")).toInt();
                    rowNumber = r > 0 ? r : nextRow;
                    nextRow = rowNumber + 1;
                    nextColumn = 0;
                    cells.clear();
                } else if (name == u"mergeCell" && merges && merges->size() < size_t(kMaxWorkbookParts)) {
                    // A range that cannot be read is dropped and the sheet stays usable.
                    if (const auto range = parseRange(xml.attributes().value(QLatin1String("ref"))))
                        merges->push_back(*range);
                }
                break;
            }
            case QXmlStreamReader::EndElement: {
                const QStringView name = xml.name();
                if (name == u"v" || name == u"t") {
                    capture = Capture::none;
                } else if (name == u"is") {
                    --inInline;
                } else if (name == u"rPh") {
                    --phonetic;
                } else if (name == u"c") {
                    // The text is worked out when the cell ends, once its type, style and value
                    // are all known.
                    QString text = cellText();
                    if (!text.isEmpty() && column < kMaxWorkbookColumns) {
                        // Gaps are filled with empty strings so that the index equals the column:
                        // a row with only A and D filled has four entries. Cells from
                        // kMaxWorkbookColumns on are ignored.
                        while (cells.size() <= column)
                            cells.append(QString());
                        cells[column] = std::move(text);
                    }
                } else if (name == u"row") {
                    if (std::any_of(cells.cbegin(), cells.cend(), [](const QString& c) { return !c.isEmpty(); })) {
                        // Only rows with content count towards the limit, so long stretches of
                        // merely formatted rows do not use it up.
                        if (++rows > kMaxWorkbookRows)
                            throw FormatError(u"В листе больше "_s + QString::number(kMaxWorkbookRows) +
                                              u" строк — столько за один раз не импортировать."_s);
                        row(rowNumber, cells);
                    }
                    cells.clear();
                }
                break;
            }
            case QXmlStreamReader::Characters: {
                // One text may arrive in several pieces, for instance across a chunk border, so
                // each piece is appended up to the limit of a cell.
                QString& target = capture == Capture::value ? value : inlineText;
                if (capture != Capture::none && target.size() < kMaxCellText)
                    target += xml.text().left(kMaxCellText - target.size());
                break;
            }
            default:
                break;
            }
        });
    }
};

XlsxReader::XlsxReader(QByteArray bytes, WorkbookLimits limits)
    : d(std::make_unique<Data>()) {
    // The bytes and limits must be in place before open(), which points the archive at them. When
    // open() throws, the pointer already owns the Data, whose destructor closes the archive.
    d->bytes = std::move(bytes);
    d->limits = limits;
    d->open();
}

// Defined here because the unique_ptr needs the complete Data to destroy it.
XlsxReader::~XlsxReader() = default;

const std::vector<WorkbookSheet>& XlsxReader::sheets() const {
    return d->sheets;
}

// The first visible sheet, or the first of all when every one is hidden. open() refuses a workbook
// without sheets, so 0 is a valid index.
int XlsxReader::defaultSheet() const {
    for (size_t i = 0; i < d->sheets.size(); ++i)
        if (!d->sheets[i].hidden)
            return int(i);
    return 0;
}

int XlsxReader::findSheet(QStringView numberOrName) const {
    // Names are tried before numbers, so a sheet called "2" is found by its name even when it
    // stands third.
    const QString wanted = trimmed(numberOrName);
    for (size_t i = 0; i < d->sheets.size(); ++i)
        if (trimmed(d->sheets[i].name).compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    bool ok = false;
    const int number = wanted.toInt(&ok);
    // Numbers count from 1 as a person would: "1" is the sheet with index 0.
    if (ok && number >= 1 && size_t(number) <= d->sheets.size())
        return number - 1;
    return -1;
}

bool XlsxReader::date1904() const {
    return d->date1904;
}

// The plain pass: rows in file order under their own numbers, with merged ranges left unfilled and
// empty left columns kept.
void XlsxReader::forEachRow(int sheet, const std::function<void(int, QStringList&)>& row) const {
    d->readSheet(sheet, row, nullptr);
}

void XlsxReader::readRows(int sheet, const std::function<void(QStringList&)>& row,
                          const std::function<void()>& restart) const {
    // Most sheets need nothing of what their end tells: their rows go out as they are read. The others are read
    // again whole (they are the small, hand-made ones: a title merged over the table, a table from column B).
    const qint64 before = d->unpacked;
    int last = 0;
    bool ordered = true;
    qsizetype firstFilled = kMaxWorkbookColumns;
    std::vector<MergedRange> merges;
    d->readSheet(
        sheet,
        [&](int number, QStringList& cells) {
            // Once a row number goes back, `ordered` stays false and no more rows are handed out,
            // since the sheet will be read again anyway.
            ordered = ordered && number >= last;
            last = number;
            // Looked at before the row is handed on, because the callback may take the cells away.
            for (qsizetype c = 0; c < std::min(cells.size(), firstFilled); ++c)
                if (!cells[c].isEmpty()) {
                    firstFilled = c;
                    break;
                }
            if (ordered)
                row(cells);
        },
        &merges);
    // The first pass stands when the rows were in order, nothing was merged, and some row begins
    // in the first column or there were no cells at all.
    if (ordered && merges.empty() && (firstFilled == 0 || firstFilled == kMaxWorkbookColumns))
        return;
    d->unpacked = before; // the same bytes once more: the limit is on the workbook, not on how often it is read
    // Tells the caller to forget the rows it has received; it has to come before the second pass,
    // or they would be counted twice.
    restart();
    for (QStringList& cells : rows(sheet))
        row(cells);
}

std::vector<QStringList> XlsxReader::rows(int sheet) const {
    std::vector<std::pair<int, QStringList>> read;
    std::vector<MergedRange> merges;
    d->readSheet(
        sheet, [&read](int number, QStringList& cells) { read.emplace_back(number, std::move(cells)); }, &merges);
    // Stable, so rows that carry the same number keep the order they have in the file.
    std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // A merged range shows its first cell's value across all its cells: a name merged down over a person's three
    // requirements belongs to each of their rows, a header merged over two columns names both.
    qint64 budget = 4'000'000; // cells filled at most, whatever the ranges claim
    for (const MergedRange& m : merges) {
        if (m.firstColumn >= kMaxWorkbookColumns)
            continue;
        // The binary search relies on the sort above.
        const auto first = std::lower_bound(read.begin(), read.end(), m.firstRow,
                                            [](const auto& row, int number) { return row.first < number; });
        // The value stands in the top left cell. When that row or cell was not read, there is
        // nothing to spread.
        if (first == read.end() || first->first != m.firstRow || first->second.size() <= m.firstColumn)
            continue;
        const QString value = first->second[m.firstColumn];
        if (value.isEmpty())
            continue;
        const int lastColumn = std::min(m.lastColumn, kMaxWorkbookColumns - 1);
        // With "Иванов" in A2 and the range A2:A4, rows 3 and 4 get the name in column A, provided
        // they have a filled cell of their own; rows that were not read are not created. The
        // budget is tested between rows, so the last row is always finished.
        for (auto it = first; it != read.end() && it->first <= m.lastRow && budget > 0; ++it) {
            QStringList& cells = it->second;
            while (cells.size() <= lastColumn)
                cells.append(QString());
            for (int c = m.firstColumn; c <= lastColumn; ++c, --budget)
                if (cells[c].isEmpty())
                    cells[c] = value;
        }
    }

    // Found after the merges are filled, because a filled range can reach further left in some
    // rows than their own cells do.
    qsizetype firstFilled = kMaxWorkbookColumns;
    for (const auto& [number, cells] : read)
        for (qsizetype c = 0; c < std::min(cells.size(), firstFilled); ++c)
            if (!cells[c].isEmpty()) {
                firstFilled = c;
                break;
            }
    std::vector<QStringList> out;
    out.reserve(read.size());
    for (auto& [number, cells] : read) {
        // All rows lose the same number of columns, so they stay aligned: a table that starts in
        // column B has firstFilled 1 and moves left by one.
        if (firstFilled > 0 && firstFilled < kMaxWorkbookColumns)
            cells.remove(0, std::min(firstFilled, cells.size()));
        out.push_back(std::move(cells));
    }
    return out;
}

} // namespace tolvik
