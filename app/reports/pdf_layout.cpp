#include "reports/pdf_layout.h"

#include "domain/errors.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QtEndian>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <variant>

using namespace Qt::StringLiterals;

// Resources compiled into the static library need an explicit registration from code that is surely linked.
static void initReportResources() {
    Q_INIT_RESOURCE(report_fonts);
}

namespace tolvik::pdf {

namespace {

// ---------------------------------------------------------------------------------------------------------
// Fonts

struct Registered {
    QString family;
    QString style;
};

Registered registerFont(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(u"Не удалось прочитать шрифт отчёта "_s + resource + u": "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw IoError(u"Не удалось прочитать шрифт отчёта "_s + resource + u"."_s);

    // One registration per distinct file: the database keeps every registered font for the whole run.
    static QHash<QByteArray, Registered> known;
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    if (auto it = known.constFind(key); it != known.cend())
        return *it;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw IoError(u"Файл "_s + resource + u" не является шрифтом TrueType."_s);
    // The style name tells the faces of one family apart.
    const QRawFont raw(bytes, 16);
    Registered r{families.first(), raw.isValid() ? raw.styleName() : QString()};
    known.insert(key, r);
    return r;
}

constexpr qreal kMeasureSize = 1024; // measuring size: advances divide exactly into em units

enum GlyphKind : quint8 { plain, space, newline, breakAfter };

// What a character does to the order of a line, after the Unicode bidirectional classes.
enum Direction : quint8 { leftToRight, rightToLeft, neutral, number };

Direction directionOf(char32_t ucs4) {
    switch (QChar::direction(ucs4)) {
    case QChar::DirL:
        return leftToRight;
    case QChar::DirR:
    case QChar::DirAL:
        return rightToLeft;
    case QChar::DirEN:
    case QChar::DirAN:
        return number;
    default:
        return neutral;
    }
}

// Arabic letters take the form their neighbours ask for (alone, ending, starting or inside a joined group), as the
// presentation forms spell them: drawn glyph by glyph as they are stored, every letter would stand apart.
namespace arabic {

constexpr char16_t kFirst = 0x0621, kLast = 0x064A;
// How many forms each letter from U+0621 has among the presentation forms from U+FE80, in the order alone, ending,
// starting, inside; none for U+063B..U+0640. A letter of two forms joins only the letter before it.
constexpr quint8 kCounts[kLast - kFirst + 1] = {1, 2, 2, 2, 2, 4, 2, 4, 2, 4, 4, 4, 4, 4, 2, 2, 2, 2, 4, 4, 4,
                                                4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 2, 2, 4};
constexpr auto kFormsFrom = [] {
    std::array<char16_t, kLast - kFirst + 1> from{};
    char16_t next = 0xFE80;
    for (size_t i = 0; i < from.size(); ++i) {
        from[i] = next;
        next = char16_t(next + kCounts[i]);
    }
    return from;
}();
constexpr char16_t kTatweel = 0x0640, kLam = 0x0644;

bool isLetter(char16_t c) {
    return c >= kFirst && c <= kLast && kCounts[c - kFirst] > 0;
}
bool joinsBefore(char16_t c) {
    return c == kTatweel || (isLetter(c) && kCounts[c - kFirst] >= 2);
}
bool joinsAfter(char16_t c) {
    return c == kTatweel || (isLetter(c) && kCounts[c - kFirst] == 4);
}
// Vowel marks sit on a letter and do not break the joining.
bool isMark(char16_t c) {
    return (c >= 0x064B && c <= 0x065F) || c == 0x0670;
}
// Lam followed by one of these alefs makes one glyph, from U+FEF5 (alone) and U+FEF6 (ending) on.
int lamAlef(char16_t c) {
    switch (c) {
    case 0x0622:
        return 0;
    case 0x0623:
        return 1;
    case 0x0625:
        return 2;
    case 0x0627:
        return 3;
    default:
        return -1;
    }
}

// The letter at `i` of `text` as its neighbours shape it; `ligature` is set when it swallows the alef after it.
char16_t shaped(const QString& text, qsizetype i, bool* ligature) {
    const char16_t c = text.at(i).unicode();
    auto neighbour = [&](qsizetype step) -> char16_t {
        for (qsizetype j = i + step; j >= 0 && j < text.size(); j += step)
            if (!isMark(text.at(j).unicode()))
                return text.at(j).unicode();
        return 0;
    };
    const bool joinedBefore = joinsBefore(c) && joinsAfter(neighbour(-1));
    if (c == kLam && i + 1 < text.size()) {
        if (const int alef = lamAlef(text.at(i + 1).unicode()); alef >= 0) {
            *ligature = true;
            return char16_t(0xFEF5 + 2 * alef + (joinedBefore ? 1 : 0));
        }
    }
    const bool joinedAfter = joinsAfter(c) && joinsBefore(neighbour(1));
    const int form = joinedBefore ? (joinedAfter ? 3 : 1) : (joinedAfter ? 2 : 0);
    return char16_t(kFormsFrom[c - kFirst] + form);
}

} // namespace arabic

struct Glyph {
    quint32 index : 16;   // TrueType glyph ids fit in 16 bits
    quint32 fallback : 1; // a glyph of the fallback face
    quint32 direction : 2;
    quint32 kind : 8;
    float advance; // em units
};

// A text mapped to glyphs once and kept for the document: the cells of a long table repeat a few
// thousand distinct texts (names, dates, statuses), so measuring happens once per text.
struct Shaped {
    std::vector<Glyph> glyphs;
    float width = 0; // em units, the whole text on one line
    bool hasNewline = false;
    bool hasRightToLeft = false; // Hebrew or Arabic letters, drawn right to left
};

// A registered face at the measuring size.
QRawFont rawFace(const QString& family, const QString& style, bool bold) {
    QFont font(family);
    if (!style.isEmpty())
        font.setStyleName(style);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(int(kMeasureSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName() != family)
        throw IoError(u"Шрифт отчёта «"_s + family + u"» не удалось загрузить."_s);
    return raw;
}

class Face {
public:
    Face(const QString& family, const QString& style, bool bold, QString fallbackResource)
        : m_raw(rawFace(family, style, bold))
        , m_bold(bold)
        , m_fallbackResource(std::move(fallbackResource)) {
        // Line metrics from the horizontal header, as other programs set Roboto; the platform's ascent
        // and descent come from the Windows metrics, which are much looser.
        const QByteArray hhea = m_raw.fontTable("hhea");
        const qreal upem = m_raw.unitsPerEm() > 0 ? m_raw.unitsPerEm() : 2048;
        if (hhea.size() >= 10) {
            const auto* p = reinterpret_cast<const uchar*>(hhea.constData());
            m_ascent = qFromBigEndian<qint16>(p + 4) / upem;
            m_descent = -qFromBigEndian<qint16>(p + 6) / upem;
            m_gap = qFromBigEndian<qint16>(p + 8) / upem;
        } else {
            m_ascent = m_raw.ascent() / kMeasureSize;
            m_descent = m_raw.descent() / kMeasureSize;
        }
        m_bmp.assign(0x10000, CharInfo{});
    }

    const Shaped& shape(const QString& text) {
        auto it = m_cache.find(text);
        if (it != m_cache.end())
            return it->second;
        return m_cache.emplace(text, shapeText(text)).first->second;
    }
    // For the cells of a table made row by row, which may hold hundreds of thousands of distinct texts (names): kept
    // among the last few thousand only, so the result is good until the next call of this function.
    const Shaped& shapeBriefly(const QString& text) {
        if (auto it = m_cache.find(text); it != m_cache.end())
            return it->second;
        if (auto it = m_brief.find(text); it != m_brief.end())
            return it->second;
        if (m_brief.size() >= kBriefTexts)
            m_brief.clear();
        return m_brief.emplace(text, shapeText(text)).first->second;
    }

    qreal ascent() const { return m_ascent; }
    qreal descent() const { return m_descent; }
    qreal lineHeight() const { return m_ascent + m_descent + m_gap; }

    const QRawFont& rawAt(qreal pixelSize, bool fallback) {
        for (Sized& sized : m_sized)
            if (sized.pixelSize == pixelSize && sized.fallback == fallback)
                return sized.raw;
        QRawFont raw = fallback ? m_fallback : m_raw;
        raw.setPixelSize(pixelSize);
        m_sized.push_back(Sized{pixelSize, fallback, raw});
        return m_sized.back().raw;
    }

private:
    struct CharInfo {
        quint16 glyph = 0;
        quint8 fallback : 1 = 0;
        quint8 direction : 2 = leftToRight;
        float advance = -1; // not looked up yet
    };

    // The fallback face, read when the first character this face lacks turns up: most documents never need it.
    const QRawFont* _fallback() {
        if (!m_fallbackRead) {
            m_fallbackRead = true;
            if (!m_fallbackResource.isEmpty()) {
                const Registered r = registerFont(m_fallbackResource);
                m_fallback = rawFace(r.family, r.style, m_bold);
            }
        }
        return m_fallback.isValid() ? &m_fallback : nullptr;
    }

    // Glyph and advance of one code point, asked of the font once per document.
    CharInfo _char(char32_t ucs4) {
        CharInfo* slot = nullptr;
        if (ucs4 < 0x10000) {
            slot = &m_bmp[ucs4];
            if (slot->advance >= 0)
                return *slot;
        } else if (auto it = m_astral.find(ucs4); it != m_astral.end()) {
            return it->second;
        }
        QChar chars[2];
        int n = 0;
        if (QChar::requiresSurrogates(ucs4)) {
            chars[n++] = QChar::highSurrogate(ucs4);
            chars[n++] = QChar::lowSurrogate(ucs4);
        } else {
            chars[n++] = QChar(char16_t(ucs4));
        }
        quint32 glyph = 0;
        int glyphs = 1;
        CharInfo info;
        if (m_raw.glyphIndexesForChars(chars, n, &glyph, &glyphs) && glyphs == 1) {
            const QRawFont* face = &m_raw;
            if (glyph == 0) { // not in this face: the fallback's glyph, when it has one
                quint32 other = 0;
                int count = 1;
                if (const QRawFont* fallback = _fallback();
                    fallback && fallback->glyphIndexesForChars(chars, n, &other, &count) && count == 1 && other != 0) {
                    face = fallback;
                    glyph = other;
                }
            }
            QPointF advance;
            face->advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics);
            info = CharInfo{quint16(glyph), face != &m_raw, directionOf(ucs4), float(advance.x() / kMeasureSize)};
        } else {
            info = CharInfo{0, false, directionOf(ucs4), 0};
        }
        if (slot)
            *slot = info;
        else
            m_astral.emplace(ucs4, info);
        return info;
    }

public:
    // Uncached; `sources`, when given, receives the position in `text` of every glyph's character.
    Shaped shapeText(const QString& text, std::vector<qsizetype>* sources = nullptr) {
        Shaped s;
        s.glyphs.reserve(size_t(text.size()));
        double width = 0;
        qsizetype at = 0;
        auto add = [&](char32_t c, GlyphKind kind) {
            if (sources)
                sources->push_back(at);
            const CharInfo info = _char(c);
            s.glyphs.push_back(Glyph{info.glyph, info.fallback, info.direction, kind, info.advance});
            s.hasRightToLeft |= info.direction == rightToLeft;
            width += info.advance;
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            at = i;
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                continue;
            if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                add(U' ', newline);
                s.hasNewline = true;
                continue;
            }
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                add(QChar::surrogateToUcs4(c, text.at(i + 1)), plain);
                ++i;
                continue;
            }
            if (c == u'\t' || (c.isSpace() && c != QChar::Nbsp)) {
                add(U' ', space);
                continue;
            }
            // Control and format characters would show as empty boxes.
            if (c.isSurrogate() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
                continue;
            if (arabic::isLetter(c.unicode())) {
                bool ligature = false;
                add(arabic::shaped(text, i, &ligature), plain);
                i += ligature ? 1 : 0; // the alef is drawn by the lam's glyph
                continue;
            }
            add(c.unicode(), c == u'-' || c == u'/' || c == u'\u2014' || c == u'\u2013' ? breakAfter : plain);
        }
        s.width = float(width);
        return s;
    }

private:
    struct Sized {
        qreal pixelSize;
        bool fallback;
        QRawFont raw;
    };
    QRawFont m_raw;
    bool m_bold;
    QString m_fallbackResource;
    bool m_fallbackRead = false;
    QRawFont m_fallback;
    qreal m_ascent = 0.93, m_descent = 0.24, m_gap = 0;
    std::vector<CharInfo> m_bmp;
    std::unordered_map<char32_t, CharInfo> m_astral;
    static constexpr size_t kBriefTexts = 8192;
    std::unordered_map<QString, Shaped> m_cache;
    std::unordered_map<QString, Shaped> m_brief;
    std::vector<Sized> m_sized;
};

class Fonts {
public:
    explicit Fonts(const Theme& t)
        : regular(t.regularFamily, t.regularStyle, false, t.fallbackResource)
        , bold(t.boldFamily, t.boldStyle, true, t.fallbackBoldResource) {}
    Face& face(const TextStyle& s) { return s.bold ? bold : regular; }
    Face regular;
    Face bold;
};

// ---------------------------------------------------------------------------------------------------------
// Line breaking

struct Line {
    int from = 0;
    int to = 0;      // glyphs [from, to) drawn on this line
    qreal width = 0; // points
};
using Lines = QVarLengthArray<Line, 2>;

// Greedy breaking at spaces (and after hyphens and slashes); a word wider than the line breaks between
// glyphs, so nothing ever runs past its column. Every line holds at least one glyph, so this terminates.
Lines breakLines(const Shaped& s, qreal size, qreal width) {
    Lines lines;
    const int n = int(s.glyphs.size());
    const auto kind = [&](int g) { return s.glyphs[size_t(g)].kind; };
    const auto advance = [&](int g) { return double(s.glyphs[size_t(g)].advance); };
    if (!s.hasNewline && s.width * size <= width + 1e-6) {
        lines.append(Line{0, n, s.width * size});
        return lines;
    }
    const qreal limit = width / size + 1e-9; // em
    int i = 0;
    while (i <= n) {
        Line line{i, i, 0};
        double w = 0;
        int lastBreak = -1; // glyph index after which the line may end
        double widthAtBreak = 0;
        int j = i;
        bool forced = false;
        for (; j < n; ++j) {
            const quint32 k = kind(j);
            if (k == newline) {
                forced = true;
                break;
            }
            const double a = advance(j);
            if (k == space) {
                lastBreak = j;
                widthAtBreak = w;
                w += a;
                continue;
            }
            if (w + a > limit && j > i) {
                break;
            }
            w += a;
            if (k == breakAfter) {
                lastBreak = j + 1;
                widthAtBreak = w;
            }
        }
        if (forced || j >= n) {
            line.to = j;
            line.width = w;
            // Trailing spaces do not count.
            while (line.to > line.from && kind(line.to - 1) == space)
                line.width -= advance(--line.to);
            line.width *= size;
            lines.append(line);
            if (!forced)
                break;
            i = j + 1;
            if (i == n) { // a break at the very end leaves one empty line, as it was written
                lines.append(Line{n, n, 0});
                break;
            }
            continue;
        }
        // Overflow at glyph j.
        int end;
        if (lastBreak > i) {
            end = lastBreak;
            line.width = widthAtBreak;
        } else {
            end = j; // the word is longer than the line: break inside it
            line.width = w;
        }
        line.to = end;
        while (line.to > line.from && kind(line.to - 1) == space)
            line.width -= advance(--line.to);
        line.width *= size;
        lines.append(line);
        // Spaces at a soft break vanish; after a written line break they are the writer's own and stay.
        i = end;
        while (i < n && kind(i) == space)
            ++i;
        if (i >= n)
            break;
    }
    if (lines.isEmpty())
        lines.append(Line{0, 0, 0});
    return lines;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Document content

namespace {

struct SpaceBlock {
    qreal height;
};
struct TextBlock {
    QString text;
    TextStyle style;
    bool keepWithNext;
};
struct TableBlock {
    Table table;
};
struct SignatureBlock {
    QString role;
};
struct PageBreakBlock {};
using Block = std::variant<SpaceBlock, TextBlock, TableBlock, SignatureBlock, PageBreakBlock>;

constexpr qreal kSignatureSpace = 22;
constexpr qreal kFooterGap = 10; // between the body and the footer line
const TextStyle kCellStyle{8, false};
constexpr qreal kRuleWidth = 1;

} // namespace

struct Document::Data {
    Theme theme;
    PageFrame frame;
    QString documentTitle;
    std::deque<Block> blocks; // a deque, so the table a report is filling stays put while blocks follow
};

void Table::addRow(std::initializer_list<QString> row) {
    size_t i = 0;
    for (const QString& cell : row) {
        if (i++ < columns.size())
            cells.push_back(cell);
    }
    for (; i < columns.size(); ++i)
        cells.emplace_back();
}

Document::Document(Theme theme, PageFrame frame, QString documentTitle)
    : d(std::make_unique<Data>()) {
    d->theme = std::move(theme);
    d->frame = std::move(frame);
    d->documentTitle = std::move(documentTitle);
}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::addSpace(qreal points) {
    d->blocks.emplace_back(SpaceBlock{points});
}

void Document::addText(const QString& text, TextStyle style, bool keepWithNext) {
    d->blocks.emplace_back(TextBlock{text, style, keepWithNext});
}

Table& Document::addTable(std::vector<Column> columns, QStringList header, QMarginsF padding) {
    Table t;
    t.columns = std::move(columns);
    t.header = std::move(header);
    t.padding = padding;
    d->blocks.emplace_back(TableBlock{std::move(t)});
    return std::get<TableBlock>(d->blocks.back()).table;
}

void Document::addSignature(const QString& role) {
    d->blocks.emplace_back(SignatureBlock{role});
}

void Document::addPageBreak() {
    d->blocks.emplace_back(PageBreakBlock{});
}

// ---------------------------------------------------------------------------------------------------------
// Layout: where every block goes, page by page

// Text is drawn in units of 1/20 pt with every glyph on a whole unit (0.018 mm, far below what paper
// shows): the PDF writer spells each glyph's offset with all its decimals, and whole numbers keep the
// page streams less than half as long, which is most of the writing time of a long report.
constexpr qreal kTextUnits = 20;

// Gathers glyphs per face, size and colour and draws each set as one glyph run when the page is done: the
// PDF writer's cost is per call as much as per glyph.
class GlyphBatch {
public:
    void add(Face& face, const TextStyle& style, const Shaped& s, const Line& line, QPointF baseline) {
        Run* runs[2] = {&_run(face, false, style), nullptr}; // the face's own glyphs, the fallback's
        double x = baseline.x() * kTextUnits;
        const double y = std::round(baseline.y() * kTextUnits);
        const double scale = style.size * kTextUnits;
        if (s.hasRightToLeft)
            _placeRightToLeft(s, line, x, scale);
        for (int g = line.from; g < line.to; ++g) {
            const Glyph& glyph = s.glyphs[size_t(g)];
            if (glyph.kind != space && glyph.kind != newline) {
                Run*& run = runs[glyph.fallback];
                if (!run)
                    run = &_run(face, true, style);
                run->glyphs.append(glyph.index);
                run->positions.append(QPointF(std::round(s.hasRightToLeft ? m_x[size_t(g - line.from)] : x), y));
            }
            x += glyph.advance * scale;
        }
    }

    void flush(QPainter& painter) {
        painter.save();
        painter.scale(1 / kTextUnits, 1 / kTextUnits);
        for (Run& run : m_runs) {
            if (run.glyphs.isEmpty())
                continue;
            QGlyphRun glyphRun;
            glyphRun.setRawFont(run.face->rawAt(run.size * kTextUnits, run.fallback));
            glyphRun.setGlyphIndexes(run.glyphs);
            glyphRun.setPositions(run.positions);
            painter.setPen(run.color);
            painter.drawGlyphRun(QPointF(0, 0), glyphRun);
            run.glyphs.clear();
            run.positions.clear();
        }
        painter.restore();
    }

private:
    struct Run {
        Face* face;
        bool fallback;
        qreal size;
        QColor color;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    // Where each glyph of a line goes when the line holds right-to-left letters, into m_x. The line stays a
    // left-to-right one, as every report is: each stretch from a right-to-left letter to the last right-to-left
    // letter or number before left-to-right text is turned around in place, and a number inside it turned back, so
    // its digits still read left to right. This is the bidirectional algorithm's rule for a left-to-right paragraph
    // without explicit embeddings; brackets inside such a stretch are not mirrored.
    void _placeRightToLeft(const Shaped& s, const Line& line, double x, double scale) {
        const int n = line.to - line.from;
        m_x.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            m_x[size_t(i)] = x;
            x += s.glyphs[size_t(line.from + i)].advance * scale;
        }
        const auto direction = [&](int i) { return s.glyphs[size_t(line.from + i)].direction; };
        const auto turn = [&](int from, int to) {
            double left = m_x[size_t(from)], right = left;
            for (int i = from; i < to; ++i) {
                left = std::min(left, m_x[size_t(i)]);
                right = std::max(right, m_x[size_t(i)] + s.glyphs[size_t(line.from + i)].advance * scale);
            }
            for (int i = from; i < to; ++i)
                m_x[size_t(i)] = left + right - m_x[size_t(i)] - s.glyphs[size_t(line.from + i)].advance * scale;
        };
        for (int i = 0; i < n;) {
            if (direction(i) != rightToLeft) {
                ++i;
                continue;
            }
            int end = i + 1;
            for (int j = end; j < n && direction(j) != leftToRight; ++j)
                if (direction(j) != neutral)
                    end = j + 1;
            turn(i, end);
            for (int j = i; j < end;) {
                int k = j;
                while (k < end && direction(k) == number)
                    ++k;
                if (k > j)
                    turn(j, k);
                j = k + 1;
            }
            i = end;
        }
    }
    Run& _run(Face& face, bool fallback, const TextStyle& style) {
        for (Run& r : m_runs)
            if (r.face == &face && r.fallback == fallback && r.size == style.size && r.color == style.color)
                return r;
        m_runs.push_back(Run{&face, fallback, style.size, style.color, {}, {}});
        return m_runs.back();
    }
    std::deque<Run> m_runs;  // a deque: the runs of a line being added stay put while another is made
    std::vector<double> m_x; // a right-to-left line's glyph positions
};

class Layout {
public:
    explicit Layout(const Document::Data& doc)
        : m_doc(doc)
        , m_fonts(doc.theme) {
        const QPageSize a4(QPageSize::A4);
        QSizeF size = a4.sizePoints();
        if (doc.frame.orientation == QPageLayout::Landscape)
            size.transpose();
        m_page = QRectF(QPointF(0, 0), size);
        m_content =
            m_page.marginsRemoved(QMarginsF(doc.frame.margin, doc.frame.margin, doc.frame.margin, doc.frame.margin));
        _layoutHeader();
        _layoutFooter();
        m_bodyTop = m_content.top() + m_headerHeight;
        m_bodyBottom = m_content.bottom() - m_footerHeight - kFooterGap;
        _layoutBody();
    }

    int pageCount() const { return int(m_pages.size()); }

    void paint(QPainter& painter, QPagedPaintDevice& device) {
        const qreal sx = device.logicalDpiX() / 72.0, sy = device.logicalDpiY() / 72.0;
        for (size_t p = 0; p < m_pages.size(); ++p) {
            if (p > 0 && !device.newPage())
                throw IoError(u"Не удалось начать новую страницу PDF."_s);
            painter.save();
            painter.resetTransform();
            painter.scale(sx, sy);
            _paintPage(painter, int(p));
            painter.restore();
        }
    }

private:
    // One piece of a block on one page.
    struct Placed {
        int block;
        qreal y;      // top
        int from, to; // text: lines; table: pieces
    };
    // A table row, or the part of a row taller than a page that fits on one page.
    struct Piece {
        int row;
        int lineFrom, lineTo;
        qreal height;
    };
    struct Page {
        std::vector<Placed> items;
    };
    struct TableGeometry {
        std::vector<qreal> x; // column edges, columns + 1 values
        std::vector<Lines> headerLines;
        qreal headerHeight = 0;
        // Every cell's glyphs, looked up once while laying out and used again for painting; empty for a table
        // whose rows are made on demand, which are looked up again when painted.
        std::vector<const Shaped*> shaped;
    };

    // The cells of one row: the table's own, or made for the moment into m_rowCells.
    const QString* _rowCells(const Table& t, int row) {
        if (!t.makeRow)
            return t.cells.data() + size_t(row) * t.columns.size();
        m_rowCells.assign(t.columns.size(), QString());
        t.makeRow(row, m_rowCells.data());
        return m_rowCells.data();
    }

    // --- measuring ---

    qreal _lineHeight(const TextStyle& s) { return m_fonts.face(s).lineHeight() * s.size; }

    Lines _wrap(const QString& text, const TextStyle& style, qreal width) {
        Face& face = m_fonts.face(style);
        return breakLines(face.shape(text), style.size, std::max<qreal>(width, 1));
    }

    // --- page header and footer, the same on every page ---

    void _layoutHeader() {
        const qreal w = m_content.width();
        qreal y = 0;
        // The header repeats on every page, so an absurdly long organisation name is cut short with an
        // ellipsis instead of pushing the body off the page.
        auto add = [&](const QString& text, TextStyle style, int maxLines) {
            HeaderLine h{text, style, _wrap(text, style, w), y, false};
            if (h.lines.size() > maxLines) {
                h.lines.resize(maxLines);
                h.ellipsis = true;
                Face& face = m_fonts.face(style);
                const Shaped& s = face.shape(text);
                const qreal room = w - face.shape(kEllipsis).width * style.size;
                Line& last = h.lines.back();
                while (last.to > last.from + 1 && (last.width > room || s.glyphs[size_t(last.to - 1)].kind == space))
                    last.width -= s.glyphs[size_t(--last.to)].advance * style.size;
            }
            y += h.lines.size() * _lineHeight(style);
            m_header.push_back(std::move(h));
        };
        add(m_doc.frame.title, TextStyle{16, true}, 3);
        if (!m_doc.frame.orgLine.isEmpty())
            add(m_doc.frame.orgLine, TextStyle{11, false}, 3);
        y += 2;
        add(m_doc.frame.subLine, TextStyle{9, false, kSecondaryColor}, 2);
        y += 8;
        m_ruleY = y + 8; // centre of a 16-pt band
        y += 16;
        m_headerHeight = y;
    }

    void _layoutFooter() {
        const TextStyle style{8, false, kSecondaryColor};
        // The widest counter this document can need, so the disclaimer never runs into it; the page count
        // is unknown yet, five digits are more than any report reaches.
        const qreal counter = m_fonts.face(style).shape(u"стр. 88888 из 88888"_s).width * style.size;
        m_footerLines = _wrap(m_doc.frame.disclaimer, style, m_content.width() - counter - 12);
        m_footerHeight = std::max<qsizetype>(1, m_footerLines.size()) * _lineHeight(style);
    }

    // --- body ---

    TableGeometry _tableGeometry(const Table& t) {
        TableGeometry g;
        std::vector<qreal> widths;
        qreal fixed = 0, shares = 0;
        const size_t cols = t.columns.size();
        for (size_t c = 0; c < cols; ++c) {
            const Column& column = t.columns[c];
            qreal w = column.fixed;
            if (column.fixed > 0 && column.growToContent) {
                Face& face = m_fonts.face(kCellStyle);
                qreal widest = 0;
                for (int row = 0; row < t.rowCount(); ++row) {
                    const QString& text = _rowCells(t, row)[c];
                    widest = std::max<qreal>(
                        widest, (t.makeRow ? face.shapeBriefly(text) : face.shape(text)).width * kCellStyle.size);
                }
                w = std::max(w, std::ceil(widest + t.padding.left() + t.padding.right()));
            }
            widths.push_back(w);
            fixed += w;
            shares += w > 0 ? 0 : column.share;
        }
        const qreal rest = std::max<qreal>(0, m_content.width() - fixed);
        qreal x = m_content.left();
        g.x.push_back(x);
        for (size_t c = 0; c < cols; ++c) {
            x += widths[c] > 0 ? widths[c] : (shares > 0 ? rest * t.columns[c].share / shares : 0);
            g.x.push_back(x);
        }
        const qreal lh = _lineHeight(t.headerStyle);
        int maxLines = 1;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const qreal inner = g.x[c + 1] - g.x[c] - t.padding.left() - t.padding.right();
            g.headerLines.push_back(_wrap(t.header.value(qsizetype(c)), t.headerStyle, inner));
            maxLines = std::max(maxLines, int(g.headerLines.back().size()));
        }
        g.headerHeight = maxLines * lh + t.padding.top() + t.padding.bottom();
        if (!t.makeRow)
            g.shaped.assign(t.cells.size(), nullptr);
        return g;
    }

    int _rowLines(const Table& t, TableGeometry& g, int row) {
        int maxLines = 1;
        const size_t cols = t.columns.size();
        Face& face = m_fonts.face(kCellStyle);
        const QString* cells = _rowCells(t, row);
        for (size_t c = 0; c < cols; ++c) {
            const QString& text = cells[c];
            if (text.isEmpty())
                continue;
            // Kept for painting where the table holds its cells; looked up again there where rows are made.
            const Shaped& shaped = g.shaped.empty() ? face.shapeBriefly(text) : face.shape(text);
            if (!g.shaped.empty())
                g.shaped[size_t(row) * cols + c] = &shaped;
            const qreal inner = g.x[c + 1] - g.x[c] - t.padding.left() - t.padding.right();
            maxLines = std::max(maxLines, int(breakLines(shaped, kCellStyle.size, std::max<qreal>(inner, 1)).size()));
        }
        return maxLines;
    }

    qreal _signatureHeight() {
        const qreal left = _lineHeight({9}) + 18 + _lineHeight({9}) + 2 + _lineHeight({7});
        const qreal right = _lineHeight({9}) + 18 + _lineHeight({9});
        return std::max(left, right);
    }

    // Height the block needs at least on the page where it starts.
    qreal _startHeight(size_t i) {
        const Block& b = m_doc.blocks[i];
        if (const auto* s = std::get_if<SpaceBlock>(&b))
            return s->height;
        if (const auto* t = std::get_if<TextBlock>(&b))
            return _wrap(t->text, t->style, m_content.width()).size() * _lineHeight(t->style);
        if (const auto* tb = std::get_if<TableBlock>(&b)) {
            TableGeometry& g = m_geometry.at(i);
            qreal h = g.headerHeight;
            if (tb->table.rowCount() > 0)
                h += _rowLines(tb->table, g, 0) * _lineHeight(kCellStyle) + tb->table.padding.top() +
                     tb->table.padding.bottom();
            return h;
        }
        if (std::holds_alternative<PageBreakBlock>(b))
            return 0;
        return kSignatureSpace + _signatureHeight();
    }

    // A label stays with what follows it, and space stays with what it separates.
    qreal _keepHeight(size_t i) {
        qreal h = _startHeight(i);
        const Block& b = m_doc.blocks[i];
        const bool chained = std::holds_alternative<SpaceBlock>(b) ||
                             (std::holds_alternative<TextBlock>(b) && std::get<TextBlock>(b).keepWithNext);
        if (chained && i + 1 < m_doc.blocks.size())
            h += _keepHeight(i + 1);
        return h;
    }

    void _newPage() {
        m_pages.emplace_back();
        m_y = m_bodyTop;
    }
    bool _atTop() const { return m_pages.back().items.empty(); }
    qreal _bodyHeight() const { return m_bodyBottom - m_bodyTop; }

    void _layoutBody() {
        _newPage();
        for (size_t i = 0; i < m_doc.blocks.size(); ++i)
            if (const auto* t = std::get_if<TableBlock>(&m_doc.blocks[i]))
                m_geometry.emplace(i, _tableGeometry(t->table));

        for (size_t i = 0; i < m_doc.blocks.size(); ++i) {
            const Block& b = m_doc.blocks[i];
            const qreal keep = std::min(_keepHeight(i), _bodyHeight());
            if (!_atTop() && m_y + keep > m_bodyBottom + 1e-6)
                _newPage();
            if (const auto* s = std::get_if<SpaceBlock>(&b)) {
                if (!_atTop()) // space at the top of a page separates nothing
                    m_y = std::min(m_y + s->height, m_bodyBottom);
            } else if (const auto* t = std::get_if<TextBlock>(&b)) {
                _placeText(int(i), *t);
            } else if (const auto* tb = std::get_if<TableBlock>(&b)) {
                _placeTable(int(i), tb->table, m_geometry.at(i));
            } else if (std::holds_alternative<PageBreakBlock>(b)) {
                if (!_atTop())
                    _newPage();
            } else {
                if (!_atTop())
                    m_y += kSignatureSpace;
                m_pages.back().items.push_back(Placed{int(i), m_y, 0, 0});
                m_y += _signatureHeight();
            }
        }
    }

    void _placeText(int block, const TextBlock& t) {
        const Lines lines = _wrap(t.text, t.style, m_content.width());
        const qreal lh = _lineHeight(t.style);
        int from = 0;
        while (from < lines.size()) {
            int fit = int(std::floor((m_bodyBottom - m_y) / lh + 1e-6));
            if (fit <= 0 && !_atTop()) {
                _newPage();
                continue;
            }
            fit = std::clamp(fit, 1, int(lines.size()) - from);
            m_pages.back().items.push_back(Placed{block, m_y, from, from + fit});
            m_y += fit * lh;
            from += fit;
        }
    }

    void _placeTable(int block, const Table& t, TableGeometry& g) {
        const qreal lh = _lineHeight(kCellStyle);
        const qreal pad = t.padding.top() + t.padding.bottom();
        int open = -1; // index of the table's piece among the current page's items
        auto placed = [&]() -> Placed& { return m_pages.back().items[size_t(open)]; };
        auto openHere = [&] {
            m_pages.back().items.push_back(Placed{block, m_y, int(m_pieces.size()), int(m_pieces.size())});
            open = int(m_pages.back().items.size()) - 1;
            m_y += g.headerHeight;
        };
        const int rows = t.rowCount();
        if (rows == 0) {
            openHere();
            return;
        }
        // A row is one piece unless it runs over a page: 600,000 rows would leave 10 MB unused after doubling.
        if (const size_t needed = m_pieces.size() + size_t(rows); needed > m_pieces.capacity())
            m_pieces.reserve(std::max(needed, m_pieces.capacity() * 2));
        for (int r = 0; r < rows; ++r) {
            const int lines = _rowLines(t, g, r);
            int line = 0;
            while (line < lines) {
                if (open < 0)
                    openHere();
                const qreal height = (lines - line) * lh + pad;
                if (m_y + height <= m_bodyBottom + 1e-6) {
                    m_pieces.push_back(Piece{r, line, lines, height});
                    placed().to = int(m_pieces.size());
                    m_y += height;
                    break;
                }
                const bool rowsAbove = placed().to > placed().from;
                if (rowsAbove || open > 0) {
                    // Move the row to a fresh page, where it may fit whole; a header without rows goes too.
                    if (!rowsAbove)
                        m_pages.back().items.pop_back();
                    _newPage();
                    open = -1;
                    continue;
                }
                // Taller than a whole page: as many lines as fit here, the rest continues on the next page
                // under the repeated header.
                const int fit = std::clamp(int(std::floor((m_bodyBottom - m_y - pad) / lh + 1e-6)), 1, lines - line);
                m_pieces.push_back(Piece{r, line, line + fit, fit * lh + pad});
                placed().to = int(m_pieces.size());
                m_y += fit * lh + pad;
                line += fit;
                _newPage();
                open = -1;
            }
        }
    }

    // --- painting ---

    void _drawLines(const Lines& lines, int from, int to, const QString& text, const TextStyle& style, qreal left,
                    qreal width, qreal top, Qt::Alignment align) {
        _drawLines(lines, from, to, m_fonts.face(style).shape(text), style, left, width, top, align);
    }

    void _drawLines(const Lines& lines, int from, int to, const Shaped& s, const TextStyle& style, qreal left,
                    qreal width, qreal top, Qt::Alignment align) {
        Face& face = m_fonts.face(style);
        const qreal lh = face.lineHeight() * style.size;
        const qreal ascent = face.ascent() * style.size;
        for (int i = from; i < to; ++i) {
            const Line& line = lines[i];
            qreal x = left;
            if (align & Qt::AlignHCenter)
                x += (width - line.width) / 2;
            else if (align & Qt::AlignRight)
                x += width - line.width;
            m_batch.add(face, style, s, line, QPointF(x, top + (i - from) * lh + ascent));
        }
    }

    void _paintPage(QPainter& painter, int pageIndex) {
        const qreal w = m_content.width();
        // Header
        for (const HeaderLine& h : m_header) {
            _drawLines(h.lines, 0, int(h.lines.size()), h.text, h.style, m_content.left(), w, m_content.top() + h.y,
                       Qt::AlignLeft);
            if (h.ellipsis) {
                const Lines dots = _wrap(kEllipsis, h.style, w);
                _drawLines(dots, 0, 1, kEllipsis, h.style, m_content.left() + h.lines.back().width, w,
                           m_content.top() + h.y + (h.lines.size() - 1) * _lineHeight(h.style), Qt::AlignLeft);
            }
        }
        painter.setPen(QPen(kTextColor, 0.6, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(
            QLineF(m_content.left(), m_content.top() + m_ruleY, m_content.right(), m_content.top() + m_ruleY));
        // Footer
        const TextStyle footer{8, false, kSecondaryColor};
        const qreal footerTop = m_content.bottom() - m_footerHeight;
        _drawLines(m_footerLines, 0, int(m_footerLines.size()), m_doc.frame.disclaimer, footer, m_content.left(), w,
                   footerTop, Qt::AlignLeft);
        const QString counter = u"стр. "_s + QString::number(pageIndex + 1) + u" из "_s + QString::number(pageCount());
        const Lines counterLines = _wrap(counter, footer, w);
        _drawLines(counterLines, 0, 1, counter, footer, m_content.left(), w, footerTop, Qt::AlignRight);

        for (const Placed& item : m_pages[size_t(pageIndex)].items) {
            const Block& b = m_doc.blocks[size_t(item.block)];
            if (const auto* t = std::get_if<TextBlock>(&b)) {
                const Lines lines = _wrap(t->text, t->style, w);
                _drawLines(lines, item.from, item.to, t->text, t->style, m_content.left(), w, item.y, Qt::AlignLeft);
            } else if (const auto* tb = std::get_if<TableBlock>(&b)) {
                _paintTable(painter, tb->table, m_geometry.at(size_t(item.block)), item);
            } else if (const auto* sig = std::get_if<SignatureBlock>(&b)) {
                _paintSignature(sig->role, item.y);
            }
        }
        m_batch.flush(painter);
    }

    void _paintTable(QPainter& painter, const Table& t, const TableGeometry& g, const Placed& item) {
        const size_t cols = t.columns.size();
        const qreal left = g.x.front(), right = g.x.back();
        const qreal top = item.y;
        qreal bottom = top + g.headerHeight;
        for (int p = item.from; p < item.to; ++p)
            bottom += m_pieces[size_t(p)].height;

        painter.fillRect(QRectF(left, top, right - left, g.headerHeight), kHeaderFill);

        // Header cells: centred both ways.
        for (size_t c = 0; c < cols; ++c) {
            const Lines& lines = g.headerLines[c];
            const qreal inner = g.x[c + 1] - g.x[c] - t.padding.left() - t.padding.right();
            const qreal textHeight = lines.size() * _lineHeight(t.headerStyle);
            const qreal y = top + (g.headerHeight - textHeight) / 2;
            _drawLines(lines, 0, int(lines.size()), t.header.value(qsizetype(c)), t.headerStyle,
                       g.x[c] + t.padding.left(), inner, y, Qt::AlignHCenter);
        }

        QVarLengthArray<QLineF, 64> rules;
        rules.append(QLineF(left, top, right, top));
        qreal y = top + g.headerHeight;
        rules.append(QLineF(left, y, right, y));
        Face& face = m_fonts.face(kCellStyle);
        for (int p = item.from; p < item.to; ++p) {
            const Piece& piece = m_pieces[size_t(p)];
            const QString* cells = g.shaped.empty() ? _rowCells(t, piece.row) : nullptr;
            for (size_t c = 0; c < cols; ++c) {
                if (const size_t cell = size_t(piece.row) * cols + c; cell < t.fills.size()) {
                    const QColor& fill = t.fills[cell];
                    if (fill.isValid())
                        painter.fillRect(QRectF(g.x[c], y, g.x[c + 1] - g.x[c], piece.height), fill);
                }
                const Shaped* shaped = nullptr;
                if (cells)
                    shaped = cells[c].isEmpty() ? nullptr : &face.shapeBriefly(cells[c]);
                else
                    shaped = g.shaped[size_t(piece.row) * cols + c];
                if (!shaped)
                    continue;
                const qreal inner = g.x[c + 1] - g.x[c] - t.padding.left() - t.padding.right();
                const Lines lines = breakLines(*shaped, kCellStyle.size, std::max<qreal>(inner, 1));
                const int from = std::min(piece.lineFrom, int(lines.size()));
                const int to = std::min(piece.lineTo, int(lines.size()));
                _drawLines(lines, from, to, *shaped, kCellStyle, g.x[c] + t.padding.left(), inner, y + t.padding.top(),
                           Qt::AlignLeft);
            }
            y += piece.height;
            rules.append(QLineF(left, y, right, y));
        }
        for (qreal x : g.x)
            rules.append(QLineF(x, top, x, bottom));
        painter.setPen(QPen(kTextColor, kRuleWidth, Qt::SolidLine, Qt::SquareCap));
        painter.drawLines(rules.constData(), int(rules.size()));
    }

    void _paintSignature(const QString& role, qreal top) {
        const TextStyle text{9};
        const TextStyle caption{7, false, kSecondaryColor};
        const qreal w = m_content.width();
        auto line = [&](const QString& s, const TextStyle& style, qreal y, Qt::Alignment align, qreal x, qreal width) {
            const Lines lines = _wrap(s, style, width);
            _drawLines(lines, 0, 1, s, style, x, width, y, align);
        };
        const QString signLine = u"_________________________ / ____________________"_s;
        const QString dateLine = u"«____» ____________ 20___ г."_s;
        // Left column at the left edge, right column pushed to the right edge, each as wide as its text.
        const qreal leftWidth = w / 2;
        qreal y = top;
        line(role, text, y, Qt::AlignLeft, m_content.left(), leftWidth);
        y += _lineHeight(text) + 18;
        line(signLine, text, y, Qt::AlignLeft, m_content.left(), leftWidth);
        y += _lineHeight(text) + 2;
        line(u"подпись / расшифровка"_s, caption, y, Qt::AlignLeft, m_content.left(), leftWidth);

        Face& face = m_fonts.face(text);
        const qreal rightWidth = face.shape(dateLine).width * text.size;
        const qreal rx = m_content.right() - rightWidth;
        y = top;
        line(u"Дата"_s, text, y, Qt::AlignLeft, rx, rightWidth + 1);
        y += _lineHeight(text) + 18;
        line(dateLine, text, y, Qt::AlignLeft, rx, rightWidth + 1);
    }

    struct HeaderLine {
        QString text;
        TextStyle style;
        Lines lines;
        qreal y;
        bool ellipsis;
    };
    inline static const QString kEllipsis = u"…"_s;

    const Document::Data& m_doc;
    Fonts m_fonts;
    QRectF m_page, m_content;
    std::vector<HeaderLine> m_header;
    qreal m_headerHeight = 0, m_ruleY = 0;
    Lines m_footerLines;
    qreal m_footerHeight = 0;
    qreal m_bodyTop = 0, m_bodyBottom = 0;
    std::unordered_map<size_t, TableGeometry> m_geometry;
    std::vector<Page> m_pages;
    std::vector<Piece> m_pieces;
    qreal m_y = 0;
    GlyphBatch m_batch;
    std::vector<QString> m_rowCells;
};

QStringList wrapText(const Theme& theme, const QString& text, TextStyle style, qreal width, qreal* widest) {
    Fonts fonts(theme);
    Face& face = fonts.face(style);
    std::vector<qsizetype> sources;
    const Shaped shaped = face.shapeText(text, &sources);
    sources.push_back(text.size());
    QStringList result;
    qreal maxWidth = 0;
    for (const Line& line : breakLines(shaped, style.size, width)) {
        const qsizetype from = sources[size_t(line.from)];
        const qsizetype to = line.to > line.from ? sources[size_t(line.to - 1)] + 1 : from;
        // A surrogate pair is one glyph of two code units.
        const qsizetype end = to < text.size() && text.at(to).isLowSurrogate() ? to + 1 : to;
        result << text.mid(from, end - from);
        maxWidth = std::max(maxWidth, line.width);
    }
    if (widest)
        *widest = maxWidth;
    return result;
}

int Document::pageCount() const {
    return Layout(*d).pageCount();
}

QPageLayout Document::pageLayout() const {
    return QPageLayout(QPageSize(QPageSize::A4), d->frame.orientation, QMarginsF(), QPageLayout::Point);
}

int Document::paint(QPainter& painter, QPagedPaintDevice& device) const {
    Layout layout(*d);
    layout.paint(painter, device);
    return layout.pageCount();
}

QByteArray Document::toPdf() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writePdf(buffer);
    return bytes;
}

void Document::writePdf(QIODevice& device) const {
    {
        QPdfWriter writer(&device);
        writer.setTitle(d->documentTitle);
        writer.setCreator(u"Толвик"_s);
        writer.setResolution(72);
        writer.setPageLayout(pageLayout());
        QPainter painter;
        if (!painter.begin(&writer))
            throw IoError(u"Не удалось создать PDF."_s);
        paint(painter, writer);
        if (!painter.end())
            throw IoError(u"Не удалось записать PDF."_s);
    }
}

Theme loadTheme(const QString& regularResource, const QString& boldResource) {
    // Fonts need the GUI part of Qt; without it the font database crashes instead of failing.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(u"PDF-отчёты недоступны: программа запущена без графической части Qt."_s);
    initReportResources();
    const Registered regular = registerFont(regularResource);
    const Registered bold = registerFont(boldResource);
    return Theme{regular.family, regular.style, bold.family, bold.style};
}

} // namespace tolvik::pdf
