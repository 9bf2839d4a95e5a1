#pragma once

// What the parts of the PDF layout share and nothing else includes: the faces and the glyphs texts are shaped into
// (pdf_fonts.cpp, pdf_shaping.cpp), the lines they break into, the blocks of a document and the layout that places
// them on pages (pdf_layout.cpp) and paints them (pdf_paint.cpp).

#include "reports/pdf_layout.h"

#include <QGlyphRun>
#include <QList>
#include <QPageSize>
#include <QRawFont>
#include <QRectF>
#include <QVarLengthArray>

#include <deque>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvik::pdf {

// ---------------------------------------------------------------------------------------------------------
// Fonts and glyphs

struct Registered {
    QString family;
    QString style;
};

// Registers the font file `resource` with the font database, once per distinct content. Throws IoError.
Registered registerFont(const QString& resource);
// A registered face at the measuring size. Throws IoError.
QRawFont rawFace(const QString& family, const QString& style, bool bold);

constexpr qreal kMeasureSize = 1024; // measuring size: advances divide exactly into em units

enum GlyphKind : quint8 { plain, space, newline, breakAfter };

// What a character does to the order of a line, after the Unicode bidirectional classes.
enum Direction : quint8 { leftToRight, rightToLeft, neutral, number };

Direction directionOf(char32_t ucs4);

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

class Face {
public:
    Face(const QString& family, const QString& style, bool bold, QString fallbackResource);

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

    const QRawFont& rawAt(qreal pixelSize, bool fallback);

private:
    struct CharInfo {
        quint16 glyph = 0;
        quint8 fallback : 1 = 0;
        quint8 direction : 2 = leftToRight;
        float advance = -1; // not looked up yet
    };

    // The fallback face, read when the first character this face lacks turns up: most documents never need it.
    const QRawFont* _fallback();

    // Glyph and advance of one code point, asked of the font once per document.
    CharInfo _char(char32_t ucs4);

public:
    // Uncached; `sources`, when given, receives the position in `text` of every glyph's character.
    Shaped shapeText(const QString& text, std::vector<qsizetype>* sources = nullptr);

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
Lines breakLines(const Shaped& s, qreal size, qreal width);

// ---------------------------------------------------------------------------------------------------------
// Document content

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
constexpr qreal kRuleWidth = 1;

struct Document::Data {
    Theme theme;
    PageFrame frame;
    QString documentTitle;
    std::deque<Block> blocks; // a deque, so the table a report is filling stays put while blocks follow
    int sectionCount = 0;
    SectionMaker makeSection; // when set, the body is sectionCount sections made by it instead of `blocks`
};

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
    void add(Face& face, const TextStyle& style, const Shaped& s, const Line& line, QPointF baseline);

    void flush(QPainter& painter);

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
    void _placeRightToLeft(const Shaped& s, const Line& line, double x, double scale);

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
    explicit Layout(const Document::Data& doc);

    int pageCount() const { return m_pageCount; }

    void paint(QPainter& painter, QPagedPaintDevice& device);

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

    // Section `index` made into m_section and laid out into m_pages (which then hold that section's pages only).
    void _layoutSection(int index);

    // The glyphs of a text of the body: kept for the document, or where the body is made of many sections with
    // texts of their own (names), among the last few thousand only (good until the next text is shaped).
    const Shaped& _shape(const TextStyle& style, const QString& text) {
        Face& face = m_fonts.face(style);
        return m_brief ? face.shapeBriefly(text) : face.shape(text);
    }

    // The cells of one row: the table's own, or made for the moment into m_rowCells.
    const QString* _rowCells(const Table& t, int row);

    // --- measuring ---

    qreal _lineHeight(const TextStyle& s) { return m_fonts.face(s).lineHeight() * s.size; }

    Lines _wrap(const QString& text, const TextStyle& style, qreal width);

    // --- page header and footer, the same on every page ---

    void _layoutHeader();

    void _layoutFooter();

    // --- body ---

    TableGeometry _tableGeometry(const Table& t);

    int _rowLines(const Table& t, TableGeometry& g, int row);

    qreal _signatureHeight();

    // Height the block needs at least on the page where it starts.
    qreal _startHeight(size_t i);

    // A label stays with what follows it, and space stays with what it separates.
    qreal _keepHeight(size_t i);

    void _newPage() {
        m_pages.emplace_back();
        m_y = m_bodyTop;
    }
    bool _atTop() const { return m_pages.back().items.empty(); }
    qreal _bodyHeight() const { return m_bodyBottom - m_bodyTop; }

    void _layoutBody();

    void _placeText(int block, const TextBlock& t);

    void _placeTable(int block, const Table& t, TableGeometry& g);

    // --- painting ---

    void _drawLines(const Lines& lines, int from, int to, const QString& text, const TextStyle& style, qreal left,
                    qreal width, qreal top, Qt::Alignment align);

    void _drawLines(const Lines& lines, int from, int to, const Shaped& s, const TextStyle& style, qreal left,
                    qreal width, qreal top, Qt::Alignment align);

    void _paintPage(QPainter& painter, const Page& page, int pageIndex);

    void _paintTable(QPainter& painter, const Table& t, const TableGeometry& g, const Placed& item);

    void _paintSignature(const QString& role, qreal top);

    struct HeaderLine {
        QString text;
        TextStyle style;
        Lines lines;
        qreal y;
        bool ellipsis;
    };

    static const QString kEllipsis;

    const Document::Data& m_doc;
    const std::deque<Block>* m_blocks; // the document's, or the section's being laid out or painted
    std::unique_ptr<Document> m_section;
    bool m_brief = false;
    int m_pageCount = 0;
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

} // namespace tolvik::pdf
