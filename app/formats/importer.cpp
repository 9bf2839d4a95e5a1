// Longer than most files here: the import's rules (splitting a text, recognising the header, placing the columns,
// checking each row) belong together, and the preview has to read rows exactly as the import does.
#include "formats/importer.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/text.h"
#include "formats/xlsx_reader.h"
#include "store/store.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <array>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Reads a run of 1..maxLen ASCII digits at `pos`; the run must end there (a longer run does not match).
bool digitRun(QStringView s, qsizetype& pos, int minLen, int maxLen, int& value) {
    qsizetype end = pos;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    const qsizetype len = end - pos;
    if (len < minLen || len > maxLen)
        return false;
    value = 0;
    for (qsizetype i = pos; i < end; ++i)
        value = value * 10 + (s[i].unicode() - u'0');
    pos = end;
    return true;
}

bool dateSeparator(QStringView s, qsizetype& pos) {
    if (pos < s.size() && (s[pos] == u'.' || s[pos] == u'-' || s[pos] == u'/')) {
        ++pos;
        return true;
    }
    return false;
}

// The words column names of staff lists are made of («Фамилия Имя Отчество», «Дата прохождения», «Ф.И.О.»,
// the columns of this program's own list), in lower case with е for ё.
bool isColumnWord(const QString& word) {
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char16_t* w : {u"фио",
                                  u"ф",
                                  u"и",
                                  u"о",
                                  u"фамилия",
                                  u"имя",
                                  u"отчество",
                                  u"сотрудник",
                                  u"сотрудника",
                                  u"работник",
                                  u"работника",
                                  u"работники",
                                  u"сотрудники",
                                  u"персонал",
                                  u"должность",
                                  u"должности",
                                  u"профессия",
                                  u"специальность",
                                  u"требование",
                                  u"требования",
                                  u"вид",
                                  u"мероприятие",
                                  u"обучение",
                                  u"инструктаж",
                                  u"медосмотр",
                                  u"дата",
                                  u"даты",
                                  u"прохождения",
                                  u"прошел",
                                  u"пройдено",
                                  u"последнего",
                                  u"последний",
                                  u"проведения",
                                  u"выдачи",
                                  u"следующий",
                                  u"следующего",
                                  u"очередной",
                                  u"срок",
                                  u"сроки",
                                  u"до",
                                  u"периодичность",
                                  u"период",
                                  u"месяцев",
                                  u"мес",
                                  u"лет",
                                  u"год",
                                  u"статус",
                                  u"состояние",
                                  u"заметка",
                                  u"заметки",
                                  u"примечание",
                                  u"примечания",
                                  u"комментарий",
                                  u"подразделение",
                                  u"снилс",
                                  u"рождения",
                                  u"пол",
                                  u"приема",
                                  u"отдел",
                                  u"участок",
                                  u"табельный",
                                  u"номер",
                                  u"рост",
                                  u"см",
                                  u"размер",
                                  u"одежды",
                                  u"обуви",
                                  u"головного",
                                  u"убора",
                                  u"сизод",
                                  u"респиратора",
                                  u"перчаток",
                                  u"сиз",
                                  u"рук",
                                  u"п",
                                  u"n",
                                  u"no"})
            set.insert(QString::fromUtf16(w));
        return set;
    }();
    return words.contains(word);
}

// A first row is the header when it starts with «ФИО» as a word of its own, or when every filled cell is a
// column name. A surname that merely begins with «Фио» (Фиолетова) is a person, not a header.
bool isHeaderRow(const QStringList& cells) {
    const QString first = lowerCased(trimmed(cells.front()));
    if (first.startsWith(u"фио"_s) && (first.size() == 3 || !first[3].isLetter()))
        return true;
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    bool anyWord = false;
    for (const QString& cell : cells) {
        QString text = lowerCased(cell);
        text.replace(u'ё', u'е');
        const QStringList words = text.split(separators, Qt::SkipEmptyParts);
        for (const QString& word : words) {
            if (!isColumnWord(word))
                return false;
            anyWord = true;
        }
    }
    return anyWord;
}

// A header cell as column names are compared: lower case, е for ё, words separated by one space.
QString headerKey(const QString& cell) {
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    QString text = lowerCased(cell);
    text.replace(u'ё', u'е');
    return text.split(separators, Qt::SkipEmptyParts).join(u' ');
}

// Where each field of a row is. The columns of a person's details are found by their header wherever they are;
// the five columns of the original layout (name, position, requirement, date, period) take the remaining
// columns in order, so a file without those headers reads exactly as it always has.
struct Columns {
    enum Field {
        name,
        position,
        title,
        date,
        period,
        department,
        personnelNumber,
        snils,
        birthDate,
        sex,
        hireDate,
        harmfulFactors,
        height,
        clothingSize,
        shoeSize,
        headSize,
        respiratorSize,
        gloveSize
    };
    static constexpr int kFields = 18;
    std::array<qsizetype, kFields> at{0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

    static Columns fromHeader(const QStringList& header) {
        static const std::pair<const char16_t*, Field> names[] = {
            {u"подразделение", department},
            {u"табельный номер", personnelNumber},
            {u"снилс", snils},
            {u"дата рождения", birthDate},
            {u"пол", sex},
            {u"дата приема", hireDate},
            {u"вредные факторы", harmfulFactors},
            {u"рост", height},
            {u"рост см", height},
            {u"размер одежды", clothingSize},
            {u"размер обуви", shoeSize},
            {u"размер головного убора", headSize},
            {u"размер сизод", respiratorSize},
            {u"размер респиратора", respiratorSize},
            {u"размер перчаток", gloveSize},
            {u"размер сиз рук", gloveSize},
        };
        Columns c;
        std::vector<bool> taken(size_t(header.size()), false);
        for (qsizetype i = 0; i < header.size(); ++i) {
            const QString key = headerKey(header[i]);
            for (const auto& [name, field] : names) {
                if (key == QStringView(name) && c.at[field] < 0) {
                    c.at[field] = i;
                    taken[size_t(i)] = true;
                }
            }
        }
        qsizetype next = 0;
        for (int field = Columns::name; field <= Columns::period; ++field) {
            while (next < header.size() && taken[size_t(next)])
                ++next;
            c.at[field] = next++;
        }
        return c;
    }
    qsizetype widest() const { return *std::max_element(at.begin(), at.end()) + 1; }
};
// The preview names the fields by ImportField, in the same order.
static_assert(int(ImportField::name) == Columns::name && int(ImportField::period) == Columns::period &&
              int(ImportField::harmfulFactors) == Columns::harmfulFactors &&
              int(ImportField::gloveSize) == Columns::gloveSize && int(ImportField::none) == Columns::kFields);

// A first row is the header when its words say so, or when its shape does: a list whose columns are named in
// words other than the usual ones («Вид обучения», «Период») still has a word where the rows below have a date.
// A date cell that is empty or holds digits (a date mistyped) keeps the row a person's, to be reported if wrong.
bool isHeader(const QStringList& first, const QStringList* next) {
    if (isHeaderRow(first))
        return true;
    if (next == nullptr)
        return false;
    const qsizetype date = Columns::fromHeader(first).at[Columns::date];
    const QString word = trimmed(first.value(date));
    return !word.isEmpty() && std::none_of(word.cbegin(), word.cend(), isDigit) && !parseDate(word) &&
           parseDate(next->value(date));
}

// Whether rows given without a text (a workbook's sheet) start with a header, as importRows(store, rows) takes it.
bool startsWithHeader(const std::vector<QStringList>& rows) {
    return !rows.empty() && isHeader(rows.front(), rows.size() > 1 ? &rows[1] : nullptr);
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

qsizetype lineEnd(QStringView text, qsizetype pos) {
    while (pos < text.size() && !isLineBreak(text[pos]))
        ++pos;
    return pos;
}

// Past one line break at `pos` (CR LF, LF or a lone CR), when there is one.
qsizetype pastLineBreak(QStringView text, qsizetype pos) {
    if (pos < text.size() && text[pos] == u'\r')
        return pos + 1 < text.size() && text[pos + 1] == u'\n' ? pos + 2 : pos + 1;
    return pos < text.size() && text[pos] == u'\n' ? pos + 1 : pos;
}

// A cell as it is kept: trimmed, and without the apostrophe this program's own list puts in front of a text a
// spreadsheet would otherwise run as a formula ("'=…", "'+…", "'-…", "'@…").
QString cellText(QStringView raw) {
    QString cell = trimmed(raw);
    if (cell.size() >= 2 && cell[0] == u'\'' && QStringView(u"=+-@").contains(cell[1]))
        cell.remove(0, 1);
    return cell;
}

// One row of `text` from `pos`, its cells split at `delimiter`; `pos` ends past the row's line break. A double
// quote opens a quoted cell only as the cell's first character (blanks before it aside): inside, two quotes are
// one and a line break is part of the cell (as one LF), so the row goes on over the next lines. A quote anywhere
// else is a plain character. A quoted cell not closed before the end of the text runs to the end of its own line
// only, so that one stray quote cannot swallow the rest of the file. When `text` is only the part of the text
// read so far (`final` false), a row that reaches its end may go on in the next part: then nothing is read,
// `pos` stays and the answer is false.
bool readRow(QStringView text, qsizetype& pos, QChar delimiter, QStringList& cells, bool final = true) {
    const qsizetype n = text.size();
    const qsizetype start = pos;
    cells.clear();
    cells.reserve(6);
    const auto cellEnd = [&](qsizetype from) {
        while (from < n && text[from] != delimiter && !isLineBreak(text[from]))
            ++from;
        return from;
    };
    for (;;) {
        qsizetype open = pos;
        while (open < n && text[open] != delimiter && !isLineBreak(text[open]) && isWhite(text[open].unicode()))
            ++open;
        if (open < n && text[open] == u'"') {
            QString buffer;
            qsizetype i = open + 1;
            bool closed = false;
            while (i < n) {
                const QChar c = text[i];
                if (c == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        buffer += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                if (isLineBreak(c)) {
                    buffer += u'\n';
                    i = pastLineBreak(text, i);
                    continue;
                }
                buffer += c;
                ++i;
            }
            if (!closed) {
                if (!final) {
                    pos = start;
                    return false;
                }
                const qsizetype end = lineEnd(text, open);
                cells << cellText(text.sliced(open + 1, end - open - 1).toString().replace(u"\"\""_s, u"\""_s));
                pos = pastLineBreak(text, end);
                return true;
            }
            // Text after the closing quote, up to the delimiter, stays in the cell as written.
            const qsizetype end = cellEnd(i);
            buffer += text.sliced(i, end - i);
            cells << cellText(buffer);
            pos = end;
        } else {
            const qsizetype end = cellEnd(pos);
            cells << cellText(text.sliced(pos, end - pos));
            pos = end;
        }
        if (pos < n && text[pos] == delimiter) {
            ++pos;
            continue;
        }
        pos = pastLineBreak(text, pos);
        // A row that ends at the end of the part read (a line break of CR LF may be cut there) is read again
        // with the next part.
        if (!final && pos >= n) {
            pos = start;
            return false;
        }
        return true;
    }
}

// The rows of a text and whether the first one is the header, as the text arrives piece by piece (or whole). Each
// row is split at the delimiter of its own first line, except that a header's delimiter holds for the whole text:
// a cell listing «4.2.5, 11.1, 4.1» in a semicolon file then stays one cell. Only the text from the row being
// read on is kept; a row that runs past what was read is read again when the next piece is there.
class RowSplitter {
public:
    // A whole text, which must outlive the splitter.
    explicit RowSplitter(QStringView whole)
        : m_text(whole)
        , m_final(true) {}
    // A text that `more` appends to `into` piece by piece (some `size` characters, or what is left), returning
    // false once there is nothing more.
    RowSplitter(std::function<bool(QString& into, qsizetype size)> more, qsizetype piece)
        : m_more(std::move(more))
        , m_firstPiece(std::max<qsizetype>(piece, 1)) {}

    // `begin` with whether the first row is the header (before any row), then `row` for each row.
    void split(FirstRow firstRow, const std::function<void(bool header)>& begin,
               const std::function<void(QStringList& cells)>& row) {
        qsizetype pos = 0;
        auto first = next(pos, std::nullopt, pos);
        if (!first) {
            begin(false);
            return;
        }
        bool header = true;
        if (firstRow != FirstRow::header) {
            qsizetype after = pos;
            const auto second = next(after, first->second, pos);
            header = isHeader(first->first, second ? &second->first : nullptr);
        }
        begin(header);
        row(first->first);
        const std::optional<QChar> delimiter = header ? std::optional<QChar>(first->second) : std::nullopt;
        while (auto r = next(pos, delimiter, pos))
            row(r->first);
    }

private:
    // The next row with any text from `pos` (a place in the whole text), and the delimiter it was split at; the
    // text before `keep` may be let go.
    std::optional<std::pair<QStringList, QChar>> next(qsizetype& pos, std::optional<QChar> delimiter, qsizetype keep) {
        QStringList cells;
        for (;;) {
            const QStringView text = m_text;
            qsizetype at = pos - m_base;
            if (at >= text.size()) {
                if (!more(keep))
                    return std::nullopt;
                continue;
            }
            const qsizetype end = lineEnd(text, at);
            if (!m_final && end + 1 >= text.size()) { // the line, and what follows its CR, not all here yet
                more(keep);
                continue;
            }
            const QStringView line = text.sliced(at, end - at);
            if (trimmed(line).isEmpty()) {
                pos = m_base + pastLineBreak(text, end);
                continue;
            }
            const QChar used = delimiter ? *delimiter : _detectDelimiter(line);
            if (!readRow(text, at, used, cells, m_final)) {
                more(keep);
                continue;
            }
            pos = m_base + at;
            if (std::any_of(cells.cbegin(), cells.cend(), [](const QString& c) { return !c.isEmpty(); }))
                return std::pair{std::move(cells), used};
        }
    }

    // Lets go of the text before `keep` and appends the next piece; false at the end of the text. A row still
    // not whole asks for twice as much each time, so that a long one is not read over and over.
    bool more(qsizetype keep) {
        if (m_final)
            return false;
        m_piece = keep == m_lastKeep ? m_piece * 2 : m_firstPiece;
        m_lastKeep = keep;
        m_own.remove(0, keep - m_base);
        m_base = keep;
        m_final = !m_more(m_own, m_piece);
        m_text = m_own;
        return true;
    }

    QStringView m_text;
    bool m_final = false;
    std::function<bool(QString&, qsizetype)> m_more;
    QString m_own;
    qsizetype m_base = 0; // the place of m_text's first character in the whole text
    qsizetype m_firstPiece = 1, m_piece = 1, m_lastKeep = -1;
};

struct SplitText {
    std::vector<QStringList> rows;
    bool header = false;
};

SplitText splitText(QStringView text, FirstRow firstRow) {
    SplitText out;
    RowSplitter(text).split(
        firstRow, [&out](bool header) { out.header = header; },
        [&out](QStringList& cells) { out.rows.push_back(std::move(cells)); });
    return out;
}

// The preset titles as the import compares them, without "custom".
const std::vector<std::pair<QString, QString>>& normalizedPresetTitles() {
    static const auto list = [] {
        std::vector<std::pair<QString, QString>> out;
        for (const Preset& p : presets())
            if (p.kind != u"custom")
                out.emplace_back(normalizedName(p.title), p.kind);
        return out;
    }();
    return list;
}

// Windows-1251, bytes 0x80..0xBF (0x98 is unassigned); 0xC0..0xFF are А..я in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Plausible Windows-1251 text: no control characters but tab and line breaks, no unassigned byte, and most
// bytes above 0x7F are Cyrillic letters (the rest being quotes, dashes, №, the no-break space and the like).
// The bytes may come piece by piece.
struct Cp1251Check {
    bool possible = true;
    qsizetype high = 0, letters = 0;

    void add(QByteArrayView bytes) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x98)
                possible = false;
            if (b < 0x80)
                continue;
            ++high;
            if (b >= 0xC0 || b == 0xA8 || b == 0xB8)
                ++letters;
        }
    }
    bool likely() const { return possible && high > 0 && letters * 4 >= high * 3; }
};

bool looksLikeCp1251(const QByteArray& bytes) {
    Cp1251Check check;
    check.add(bytes);
    return check.likely();
}

QString decodeCp1251(QByteArrayView bytes) {
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* p = out.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            *p++ = QChar(char16_t(b));
        else if (b >= 0xC0)
            *p++ = QChar(char16_t(0x0410 + (b - 0xC0)));
        else
            *p++ = QChar(kCp1251High[b - 0x80]);
    }
    return out;
}

} // namespace

QString ImportResult::summary() const {
    QStringList parts;
    if (newEmployees > 0)
        parts << u"новых сотрудников: "_s + QString::number(newEmployees);
    if (foundEmployees > 0)
        parts << u"найдено в списке: "_s + QString::number(foundEmployees);
    if (newItems > 0)
        parts << u"требований: "_s + QString::number(newItems);
    if (futureDates > 0)
        parts << u"дат в будущем: "_s + QString::number(futureDates);
    if (repeatedItems > 0)
        parts << u"уже были: "_s + QString::number(repeatedItems);
    if (parts.isEmpty())
        return u"строк с данными не найдено"_s;
    return parts.join(u", "_s);
}

QChar _detectDelimiter(QStringView line) {
    qsizetype semicolons = 0, commas = 0, tabs = 0;
    for (QChar c : line) {
        if (c == u';')
            ++semicolons;
        else if (c == u',')
            ++commas;
        else if (c == u'\t')
            ++tabs;
    }
    if (tabs >= semicolons && tabs >= commas && tabs > 0)
        return u'\t';
    if (semicolons >= commas && semicolons > 0)
        return u';';
    return u',';
}

QStringList _splitRow(QStringView line) {
    qsizetype pos = 0;
    QStringList cells;
    readRow(line, pos, _detectDelimiter(line.first(lineEnd(line, 0))), cells);
    return cells;
}

std::optional<DateTime> _safeDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // QDate knows no year 0; such a date is refused like any other impossible one.
    const QDate date(year, month, day);
    if (!date.isValid() || date.day() != day || date.month() != month)
        return std::nullopt;
    return DateTime::localDate(year, month, day);
}

namespace {

// parseDate with the fault of a text it cannot read; `shaped` is set when the text is written as a date.
std::optional<DateTime> _readDate(QStringView text, bool& shaped) {
    shaped = false;
    const QString t = trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    const QStringView s(t);

    // Day, month and year with points, hyphens or slashes, the year in 2 to 4 digits.
    qsizetype pos = 0;
    int a = 0, b = 0, c = 0;
    if (digitRun(s, pos, 1, 2, a) && dateSeparator(s, pos) && digitRun(s, pos, 1, 2, b) && dateSeparator(s, pos) &&
        digitRun(s, pos, 2, 4, c) && pos == s.size()) {
        shaped = true;
        return _safeDate(c <= 99 ? c + 2000 : c, b, a);
    }

    // ISO year-month-day.
    pos = 0;
    if (digitRun(s, pos, 4, 4, a) && pos < s.size() && s[pos++] == u'-' && digitRun(s, pos, 1, 2, b) &&
        pos < s.size() && s[pos++] == u'-' && digitRun(s, pos, 1, 2, c) && pos == s.size()) {
        shaped = true;
        return _safeDate(a, b, c);
    }
    return std::nullopt;
}

} // namespace

std::optional<DateTime> parseDate(QStringView text) {
    bool shaped = false;
    return _readDate(text, shaped);
}

std::optional<DateTime> parseDate(QStringView text, DateFault& fault) {
    bool shaped = false;
    std::optional<DateTime> date = _readDate(text, shaped);
    if (!date)
        fault = shaped ? DateFault::noSuchDay : DateFault::shape;
    return date;
}

std::optional<DateTime> parseTypedDate(QStringView text, DateFault& fault) {
    const QString t = trimmed(text);
    bool shaped = false;
    std::optional<DateTime> date;
    if ((t.size() == 8 || t.size() == 6) && std::all_of(t.cbegin(), t.cend(), isDigit)) {
        const auto number = [&t](qsizetype from, qsizetype length) { return t.mid(from, length).toInt(); };
        const int year = t.size() == 8 ? number(4, 4) : 2000 + number(4, 2);
        shaped = true;
        date = _safeDate(year, number(2, 2), number(0, 2));
    } else {
        date = _readDate(t, shaped);
    }
    if (!date)
        fault = shaped ? DateFault::noSuchDay : DateFault::shape;
    return date;
}

std::optional<DateTime> parseTypedDate(QStringView text) {
    DateFault fault = DateFault::shape;
    return parseTypedDate(text, fault);
}

int parsePeriod(QStringView text) {
    const QString t = lowerCased(trimmed(text));
    if (t.isEmpty())
        return 12;
    if (t.startsWith(u"бессроч") || t == u"0")
        return 0;
    qsizetype i = 0;
    while (i < t.size() && !isDigit(t[i]))
        ++i;
    if (i == t.size())
        return 12;
    // A run of digits too long for any sensible period (someone pasted a phone number) is capped at the
    // longest period the records accept, rather than overflowing into a negative or a failed import.
    qint64 n = 0;
    for (; i < t.size() && isDigit(t[i]); ++i)
        n = std::min<qint64>(n * 10 + (t[i].unicode() - u'0'), kMaxPeriodMonths);
    if (t.contains(u"год") || t.contains(u"лет"))
        n = std::min<qint64>(n * 12, kMaxPeriodMonths);
    return int(n);
}

QString _kindByTitle(QStringView title) {
    const QString normalized = normalizedName(title);
    for (const auto& [presetTitle, kind] : normalizedPresetTitles())
        if (presetTitle == normalized)
            return kind;

    const QString s = lowerCased(title);
    if (s.contains(u"медосмотр"))
        return u"medosmotr"_s;
    if (s.contains(u"психиатр"))
        return u"psycho"_s;
    if (s.contains(u"инструктаж"))
        return u"ot_instr_workplace"_s;
    if (s.contains(u"перв") && s.contains(u"помощ"))
        return u"first_aid"_s;
    if (s.contains(u"пожар"))
        return u"fire_minimum"_s;
    if (s.contains(u"сиз") || s.contains(u"средств"))
        return u"siz"_s;
    if (s.contains(u"охран") && s.contains(u"труд"))
        return u"ot_training"_s;
    return u"custom"_s;
}

std::vector<QStringList> splitImportRows(QStringView text, FirstRow firstRow) {
    return splitText(text, firstRow).rows;
}

ImportResult importCsv(AppStore& store, QStringView text) {
    return importRows(store, [text](const ImportRows& rows) {
        RowSplitter(text).split(FirstRow::maybeHeader, rows.begin, rows.row);
    });
}

ImportResult importRows(AppStore& store, const std::vector<QStringList>& rows) {
    return importRows(store, rows, startsWithHeader(rows));
}

QString importFieldName(ImportField field) {
    static const char16_t* const names[] = {u"Сотрудник",
                                            u"Должность",
                                            u"Требование",
                                            u"Прошёл",
                                            u"Периодичность",
                                            u"Подразделение",
                                            u"Табельный номер",
                                            u"СНИЛС",
                                            u"Дата рождения",
                                            u"Пол",
                                            u"Дата приёма",
                                            u"Вредные факторы",
                                            u"Рост",
                                            u"Размер одежды",
                                            u"Размер обуви",
                                            u"Размер головного убора",
                                            u"Размер СИЗОД",
                                            u"Размер перчаток"};
    static_assert(std::size(names) == size_t(ImportField::none));
    return field == ImportField::none ? QString() : QString::fromUtf16(names[int(field)]);
}

namespace {

// The field of each column, over as many columns as the widest row (the header among them) has.
ImportPreview previewOf(std::vector<QStringList> rows, bool header) {
    ImportPreview preview{std::move(rows), header, {}};
    // Empty cells at the ends of the rows (a sheet's formatted but empty columns) make no columns.
    qsizetype width = 0;
    for (const QStringList& row : preview.rows)
        for (qsizetype c = row.size(); c > width; --c)
            if (!row[c - 1].isEmpty()) {
                width = c;
                break;
            }
    const Columns columns = header && !preview.rows.empty() ? Columns::fromHeader(preview.rows.front()) : Columns();
    preview.columns.assign(size_t(width), ImportField::none);
    for (int field = 0; field < Columns::kFields; ++field)
        if (const qsizetype at = columns.at[size_t(field)]; at >= 0 && at < width)
            preview.columns[size_t(at)] = ImportField(field);
    return preview;
}

} // namespace

ImportPreview previewImport(QStringView text) {
    SplitText split = splitText(text, FirstRow::maybeHeader);
    return previewOf(std::move(split.rows), split.header);
}

ImportPreview previewImport(std::vector<QStringList> rows) {
    const bool header = startsWithHeader(rows);
    return previewOf(std::move(rows), header);
}

namespace {

// One import as its rows arrive: the people and requirements are gathered, as the records the store will keep, and
// stored with one saveImported() at the end. Until its header is known (given by the reading, or found from the first
// two rows) the first row waits.
class ImportRun {
public:
    explicit ImportRun(AppStore& store)
        : m_store(store) {}

    // From the start again, with whether the first row is the header when that is already known.
    void begin(std::optional<bool> header) {
        m_header = header;
        m_first.reset();
        m_rows = 0;
        m_dataRows = 0;
        m_result = ImportResult();
        m_employees.clear();
        m_items.clear();
        m_columns = Columns();
        m_widest = m_columns.widest();
        m_today = m_store.now();
        m_byName.clear();
        m_snilsHolders.clear();
        m_itemsHeld.clear();
        m_texts.clear();
        m_byName.reserve(qsizetype(m_store.employees().size()));
        for (const EmployeePtr& e : m_store.employees())
            m_byName.insert(normalizedName(e->name), Person{e}); // a later namesake replaces an earlier one
        for (const EmployeePtr& e : m_store.employees())
            if (const QString digits = digitsOnly(e->snils); !digits.isEmpty() && !m_snilsHolders.contains(digits))
                m_snilsHolders.insert(digits, {normalizedName(e->name), e->name});
        m_heldCount = 0;
        _holdRoom(m_store.items().size());
        for (const ItemPtr& item : m_store.items())
            _held(*item);
    }

    void add(const QStringList& cells) {
        if (!m_header) {
            if (!m_first) {
                m_first = cells;
                return;
            }
            m_header = isHeader(*m_first, &cells);
            _take(*std::exchange(m_first, std::nullopt));
        }
        _take(cells);
    }

    ImportResult finish() {
        if (m_first) {
            m_header = isHeader(*m_first, nullptr);
            _take(*std::exchange(m_first, std::nullopt));
        }
        if (m_rows == 0) {
            m_result.problems << u"Файл пустой."_s;
            return m_result;
        }
        // What only matching needed goes before the save makes the records.
        m_byName = {};
        m_snilsHolders = {};
        m_itemsHeld = {};
        m_heldCount = 0;
        if (!m_employees.empty() || !m_items.empty())
            m_store.saveImported(std::exchange(m_employees, {}), std::exchange(m_items, {}));
        return std::move(m_result);
    }

private:
    // People met so far: the store's own record, or a new or changed one in the batch.
    struct Person {
        EmployeePtr stored;
        size_t staged = std::numeric_limits<size_t>::max(); // index in m_employees
    };

    // Whether a requirement the same as `item` is held already (the store's or one taken before); holds `item` when
    // not. Two requirements of a person are the same one when kind, title and day passed are: the records are kept
    // in an open table under a hash of these and compared only where the hashes meet (the texts of hundreds of
    // thousands of keys would take more memory than the records).
    bool _held(const ControlItem& item) {
        const QString title = normalizedName(item.title);
        const size_t hash = qHashMulti(0, item.employeeId, item.kind, title, dayNumber(item.passedAt));
        _holdRoom(m_heldCount + 1);
        for (size_t at = _heldSlot(hash);; at = (at + 1) & (m_itemsHeld.size() - 1)) {
            HeldItem& slot = m_itemsHeld[at];
            if (!slot.item) {
                slot = {hash, &item};
                ++m_heldCount;
                return false;
            }
            const ControlItem& other = *slot.item;
            if (slot.hash == hash && other.employeeId == item.employeeId && other.kind == item.kind &&
                dayNumber(other.passedAt) == dayNumber(item.passedAt) && normalizedName(other.title) == title)
                return true;
        }
    }
    // The first slot to try for `hash` (its bits spread by a multiplication, the table's size a power of two).
    size_t _heldSlot(size_t hash) const { return size_t((quint64(hash) * 0x9E3779B97F4A7C15ULL) >> (64 - m_heldBits)); }
    // Makes the table large enough for `count` records, at most three quarters full.
    void _holdRoom(size_t count) {
        if (count * 4 <= m_itemsHeld.size() * 3)
            return;
        int bits = 10;
        while ((size_t(1) << bits) * 3 < count * 4)
            ++bits;
        std::vector<HeldItem> old(size_t(1) << bits);
        old.swap(m_itemsHeld);
        m_heldBits = bits;
        for (const HeldItem& held : old) {
            if (!held.item)
                continue;
            size_t at = _heldSlot(held.hash);
            while (m_itemsHeld[at].item)
                at = (at + 1) & (m_itemsHeld.size() - 1);
            m_itemsHeld[at] = held;
        }
    }

    void _take(const QStringList& cells) {
        if (m_rows++ == 0 && *m_header) {
            m_columns = Columns::fromHeader(cells);
            m_widest = m_columns.widest();
            return;
        }
        ++m_dataRows;
        const QString empty;
        const auto cell = [&cells, &empty, this](Columns::Field field) -> const QString& {
            const qsizetype i = m_columns.at[field];
            return i >= 0 && i < cells.size() ? cells[i] : empty;
        };
        const auto number = [this] { return QString::number(m_dataRows); };

        // A cell longer than any name or title is a broken file (one endless line), not a person to add: taken
        // in, it would be drawn in every list and report.
        const qsizetype used = std::min<qsizetype>(cells.size(), m_widest);
        if (std::any_of(cells.cbegin(), cells.cbegin() + used,
                        [](const QString& c) { return c.size() > kMaxImportCell; })) {
            m_result.problems << u"Строка "_s + number() + u": слишком длинный текст, больше "_s +
                                     QString::number(kMaxImportCell) + u" знаков в ячейке."_s;
            return;
        }
        // Control characters (a NUL, a stray tab) would be kept in the records and printed raw in every report.
        const auto text = [&cell](Columns::Field field) { return trimmed(withoutControls(cell(field))); };
        const QString name = text(Columns::name);
        if (name.isEmpty()) {
            m_result.problems << u"Строка "_s + number() + u": не указано ФИО."_s;
            return;
        }
        // The person's details as the row gives them; a value that does not read stops the whole row, so nothing
        // wrong goes in and the line can be put right and imported again.
        Employee details{QString(), name, _shared(text(Columns::position)), QString()};
        details.department = _shared(text(Columns::department));
        details.personnelNumber = text(Columns::personnelNumber);
        details.harmfulFactors = text(Columns::harmfulFactors);
        details.height = text(Columns::height);
        details.clothingSize = text(Columns::clothingSize);
        details.shoeSize = text(Columns::shoeSize);
        details.headSize = text(Columns::headSize);
        details.respiratorSize = text(Columns::respiratorSize);
        details.gloveSize = text(Columns::gloveSize);
        if (const QString snils = text(Columns::snils); !snils.isEmpty()) {
            if (!snilsProblem(snils).isEmpty()) {
                m_result.problems << u"Строка "_s + number() +
                                         (digitsOnly(snils).size() == 11 ? u": неверное контрольное число СНИЛС «"_s
                                                                         : u": СНИЛС «"_s) +
                                         snils + (digitsOnly(snils).size() == 11 ? u"»."_s : u"» — нужно 11 цифр."_s);
                return;
            }
            details.snils = digitsOnly(snils);
            const auto holder = m_snilsHolders.constFind(details.snils);
            if (holder != m_snilsHolders.cend() && holder->first != normalizedName(name)) {
                m_result.problems << u"Строка "_s + number() + u": "_s + snilsTakenText(details.snils, holder->second) +
                                         u'.';
                return;
            }
        }
        const auto readDay = [&](Columns::Field field, const QString& what, std::optional<DateTime>& into) {
            const QString value = text(field);
            if (value.isEmpty())
                return true;
            into = parseDate(value);
            if (!into)
                m_result.problems << u"Строка "_s + number() + u": не понятна "_s + what + u" «"_s + value + u"»."_s;
            return into.has_value();
        };
        if (!readDay(Columns::birthDate, u"дата рождения"_s, details.birthDate) ||
            !readDay(Columns::hireDate, u"дата приёма"_s, details.hireDate))
            return;
        if (details.birthDate && dayNumber(*details.birthDate) > dayNumber(m_today)) {
            m_result.problems << u"Строка "_s + number() + u": дата рождения «"_s + text(Columns::birthDate) +
                                     u"» ещё не наступила."_s;
            return;
        }
        // A birth before 1900 or less than 14 years ago, a hire before the 14th birthday: a misread or mistyped
        // date, which the record would keep.
        QString wrongDate;
        for (const FieldProblem& p : employeeProblems(details, m_today))
            if (wrongDate.isEmpty() && (p.field == u"birthDate" || p.field == u"hireDate"))
                wrongDate = p.message.left(1).toLower() + p.message.mid(1) + u" («"_s +
                            text(p.field == u"birthDate" ? Columns::birthDate : Columns::hireDate) + u"»)"_s;
        if (!wrongDate.isEmpty()) {
            m_result.problems << u"Строка "_s + number() + u": "_s + wrongDate + u'.';
            return;
        }
        if (const QString sex = text(Columns::sex); !sex.isEmpty()) {
            details.sex = parseSex(sex);
            if (details.sex.isEmpty()) {
                m_result.problems << u"Строка "_s + number() + u": не понятен пол «"_s + sex +
                                         u"»: нужно «м» или «ж»."_s;
                return;
            }
        }
        const QString key = normalizedName(name);
        const auto found = m_byName.find(key);
        QString employeeId;
        if (found == m_byName.end()) {
            employeeId = newId();
            details.id = employeeId;
            m_byName.insert(key, Person{nullptr, m_employees.size()});
            if (!details.snils.isEmpty())
                m_snilsHolders.insert(details.snils, {key, name});
            m_employees.push_back(std::make_shared<const Employee>(std::move(details)));
            ++m_result.newEmployees;
        } else {
            // Someone known: what the row adds fills what is empty, and never changes what is there.
            Person& person = *found;
            Employee current = person.stored ? *person.stored : *m_employees[person.staged];
            employeeId = current.id;
            if (!details.snils.isEmpty() && current.snils.isEmpty())
                m_snilsHolders.insert(details.snils, {key, current.name});
            if (fillEmptyFields(current, details)) {
                auto changed = std::make_shared<const Employee>(std::move(current));
                if (person.staged >= m_employees.size()) {
                    person.staged = m_employees.size();
                    m_employees.push_back(std::move(changed));
                    person.stored = nullptr;
                } else {
                    m_employees[person.staged] = std::move(changed);
                }
            }
            ++m_result.foundEmployees;
        }

        const QString title = _shared(text(Columns::title));
        if (title.isEmpty())
            return;
        const QString& dateText = cell(Columns::date);
        const auto passed = parseDate(dateText);
        if (!passed) {
            m_result.problems << u"Строка "_s + number() + u": не понятна дата «"_s + dateText + u"»."_s;
            return;
        }
        // A due date past the year 9999 cannot be kept; shortening the period to fit would change what the row says.
        const int months = parsePeriod(cell(Columns::period));
        if (periodWithinCalendar(*passed, months) != months) {
            m_result.problems << u"Строка "_s + number() + u": срок выходит за 9999 год."_s;
            return;
        }
        auto made = std::make_shared<ControlItem>();
        ControlItem& item = *made;
        item.id = newId();
        item.employeeId = employeeId;
        item.kind = _kindByTitle(title);
        item.title = title;
        item.passedAt = *passed;
        item.periodMonths = months;
        // Added all the same (the rows may be what the user means), but counted, so a file imported twice shows.
        if (_held(item))
            ++m_result.repeatedItems;
        m_items.push_back(std::move(made));
        ++m_result.newItems;
        // Kept, as the requirement sheet keeps it, but said: most often a mistyped year.
        if (dayNumber(*passed) > dayNumber(m_today))
            ++m_result.futureDates;
    }

    // The one copy of a text many rows repeat (a requirement's title, a position, a department), as the store
    // shares them when it reads its records: a large list holds each of them hundreds of thousands of times.
    QString _shared(const QString& text) {
        if (text.isEmpty())
            return text;
        if (const auto found = m_texts.constFind(text); found != m_texts.cend())
            return *found;
        if (m_texts.size() >= 4096) // names and the like, never repeated, would only fill it
            m_texts.clear();
        m_texts.insert(text, text);
        return text;
    }

    AppStore& m_store;
    QHash<QString, QString> m_texts;
    std::optional<bool> m_header;
    std::optional<QStringList> m_first;
    qsizetype m_rows = 0, m_dataRows = 0;
    ImportResult m_result;
    // The people new or changed and the requirements taken, made once as the records the store takes over.
    std::vector<EmployeePtr> m_employees;
    std::vector<ItemPtr> m_items;
    Columns m_columns;
    qsizetype m_widest = 0;
    DateTime m_today;
    QHash<QString, Person> m_byName;
    // Who has each СНИЛС, as the normalised name and the name shown: one number is one person.
    QHash<QString, std::pair<QString, QString>> m_snilsHolders;
    struct HeldItem {
        size_t hash = 0;
        const ControlItem* item = nullptr;
    };
    std::vector<HeldItem> m_itemsHeld; // see _held()
    size_t m_heldCount = 0;
    int m_heldBits = 0;
};

} // namespace

ImportResult importRows(AppStore& store, const std::function<void(const ImportRows&)>& read) {
    ImportRun run(store);
    read(ImportRows{[&run](std::optional<bool> header) { run.begin(header); },
                    [&run](QStringList& cells) { run.add(cells); }});
    return run.finish();
}

ImportResult importRows(AppStore& store, const std::vector<QStringList>& rows, bool header) {
    ImportRun run(store);
    run.begin(header);
    for (const QStringList& row : rows)
        run.add(row);
    return run.finish();
}

namespace {

FormatError noSuchSheet(const XlsxReader& book, QStringView sheet) {
    QStringList names;
    for (const WorkbookSheet& s : book.sheets())
        names << u"«"_s + s.name + u"»"_s;
    return FormatError(u"В книге нет листа «"_s + sheet.toString() + u"». Листы: "_s + names.join(u", "_s) + u"."_s);
}

// Whether the whole of `device` from `start` on reads as Windows-1251; the device is left where it was.
bool wholeLooksLikeCp1251(QIODevice& device, qint64 start) {
    const qint64 at = device.pos();
    if (!device.seek(start))
        return false;
    Cp1251Check check;
    for (QByteArray bytes; !(bytes = device.read(1 << 20)).isEmpty();)
        check.add(bytes);
    device.seek(at);
    return check.likely();
}

} // namespace

QString decodeImportBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    // Russian Excel saves its plain "CSV" in Windows-1251; read as UTF-8 every Cyrillic letter of such a file
    // would turn into a replacement character and the names would be imported corrupted.
    if (utf8.hasError() && looksLikeCp1251(bytes))
        text = decodeCp1251(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

std::vector<QStringList> importRowsFromBytes(const QByteArray& bytes, QStringView sheet, FirstRow firstRow) {
    if (!looksLikeWorkbook(bytes))
        return splitImportRows(decodeImportBytes(bytes), firstRow);
    const XlsxReader book(bytes);
    const int index = sheet.isEmpty() ? book.defaultSheet() : book.findSheet(sheet);
    if (index < 0)
        throw noSuchSheet(book, sheet);
    return book.rows(index);
}

struct ImportFile::Data {
    QIODevice* device = nullptr;
    qsizetype piece = 0;
    std::unique_ptr<XlsxReader> book;
    int sheet = 0;
};

ImportFile::ImportFile(QIODevice& device, QStringView sheet, qsizetype piece)
    : d(std::make_unique<Data>()) {
    d->device = &device;
    d->piece = std::max<qsizetype>(piece, 1);
    const QByteArray start = device.peek(8);
    if (!looksLikeWorkbook(start))
        return;
    // A workbook is packed, a tenth or less of its sheet: it is read whole, its sheet as the import goes.
    QByteArray bytes = device.readAll();
    d->book = std::make_unique<XlsxReader>(std::move(bytes));
    d->sheet = sheet.isEmpty() ? d->book->defaultSheet() : d->book->findSheet(sheet);
    if (d->sheet < 0)
        throw noSuchSheet(*d->book, sheet);
}

ImportFile::~ImportFile() = default;

bool ImportFile::isWorkbook() const {
    return d->book != nullptr;
}

void ImportFile::read(const ImportRows& rows) const {
    if (d->book) {
        rows.begin(std::nullopt);
        d->book->readRows(d->sheet, rows.row, [&rows] { rows.begin(std::nullopt); });
        return;
    }
    // A text: read as UTF-8 until it shows it is not; then, if the whole file reads as Windows-1251, from its start
    // again as that (decodeImportBytes decides the same way on the whole file).
    QIODevice& device = *d->device;
    const qint64 start = device.pos();
    bool checked = false;
    for (bool cp1251 = false;;) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        bool first = true, again = false;
        const auto more = [&](QString& into, qsizetype size) {
            const QByteArray bytes = device.read(size);
            if (bytes.isEmpty() && !device.atEnd())
                throw IoError(u"Не удалось прочитать файл."_s);
            QString text = cp1251 ? decodeCp1251(bytes) : utf8.decode(bytes);
            if (!cp1251 && utf8.hasError() && !checked) {
                checked = true;
                if (wholeLooksLikeCp1251(device, start)) {
                    again = true;
                    return false;
                }
            }
            if (first && !text.isEmpty()) {
                first = false;
                if (text.startsWith(QChar(0xFEFF)))
                    text.remove(0, 1);
            }
            into += text;
            return !device.atEnd();
        };
        RowSplitter(more, d->piece).split(FirstRow::maybeHeader, rows.begin, rows.row);
        if (!again)
            return;
        cp1251 = true;
        if (!device.seek(start))
            throw IoError(u"Не удалось прочитать файл."_s);
    }
}

ImportResult importRows(AppStore& store, const ImportFile& file) {
    return importRows(store, [&file](const ImportRows& rows) { file.read(rows); });
}

QByteArray readImportBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(u"Не удалось открыть файл «"_s + QFileInfo(path).fileName() + u"»."_s);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(u"Не удалось прочитать файл «"_s + QFileInfo(path).fileName() + u"»."_s);
    return bytes;
}

QString readImportFile(const QString& path) {
    return decodeImportBytes(readImportBytes(path));
}

} // namespace tolvik
