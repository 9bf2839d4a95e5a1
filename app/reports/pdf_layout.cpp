// Line breaking, and the layout of a document's blocks into pages: the page frame, paragraphs, tables whose rows
// move whole to the next page (or continue there when taller than a page), signature blocks.

#include "reports/pdf_layout.h"
#include "reports/pdf_internals.h"

#include "domain/errors.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvik::pdf {

// ---------------------------------------------------------------------------------------------------------
// Line breaking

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

// ---------------------------------------------------------------------------------------------------------
// Document content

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

void Document::setSections(int count, SectionMaker make) {
    d->sectionCount = count;
    d->makeSection = std::move(make);
}

// ---------------------------------------------------------------------------------------------------------
// Layout: where every block goes, page by page

const QString Layout::kEllipsis = u"…"_s;

Layout::Layout(const Document::Data& doc)
    : m_doc(doc)
    , m_blocks(&doc.blocks)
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
    if (!doc.makeSection) {
        _layoutBody();
        m_pageCount = int(m_pages.size());
        return;
    }
    // The frame's texts were shaped above and stay; the sections' own texts (names, dates) are many.
    m_brief = true;
    m_section = std::make_unique<Document>(doc.theme, doc.frame, QString());
    for (int i = 0; i < doc.sectionCount; ++i) {
        _layoutSection(i);
        m_pageCount += int(m_pages.size());
    }
}

void Layout::_layoutSection(int index) {
    m_section->d->blocks.clear();
    m_doc.makeSection(index, *m_section);
    m_blocks = &m_section->d->blocks;
    m_pages.clear();
    m_pieces.clear();
    m_geometry.clear();
    _layoutBody();
}

// The cells of one row: the table's own, or made for the moment into m_rowCells.
const QString* Layout::_rowCells(const Table& t, int row) {
    if (!t.makeRow)
        return t.cells.data() + size_t(row) * t.columns.size();
    m_rowCells.assign(t.columns.size(), QString());
    t.makeRow(row, m_rowCells.data());
    return m_rowCells.data();
}

Lines Layout::_wrap(const QString& text, const TextStyle& style, qreal width) {
    return breakLines(_shape(style, text), style.size, std::max<qreal>(width, 1));
}

void Layout::_layoutHeader() {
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

void Layout::_layoutFooter() {
    const TextStyle style{8, false, kSecondaryColor};
    // The widest counter this document can need, so the disclaimer never runs into it; the page count
    // is unknown yet, five digits are more than any report reaches.
    const qreal counter = m_fonts.face(style).shape(u"стр. 88888 из 88888"_s).width * style.size;
    m_footerLines = _wrap(m_doc.frame.disclaimer, style, m_content.width() - counter - 12);
    m_footerHeight = std::max<qsizetype>(1, m_footerLines.size()) * _lineHeight(style);
}

Layout::TableGeometry Layout::_tableGeometry(const Table& t) {
    TableGeometry g;
    std::vector<qreal> widths;
    qreal fixed = 0, shares = 0;
    const size_t cols = t.columns.size();
    for (size_t c = 0; c < cols; ++c) {
        const Column& column = t.columns[c];
        qreal w = column.fixed;
        if (column.fixed > 0 && column.growToContent) {
            Face& face = m_fonts.face(t.cellStyle);
            qreal widest = 0;
            for (int row = 0; row < t.rowCount(); ++row) {
                const QString& text = _rowCells(t, row)[c];
                widest = std::max<qreal>(widest, (t.makeRow ? face.shapeBriefly(text) : face.shape(text)).width *
                                                     t.cellStyle.size);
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

int Layout::_rowLines(const Table& t, TableGeometry& g, int row) {
    int maxLines = 1;
    const size_t cols = t.columns.size();
    Face& face = m_fonts.face(t.cellStyle);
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
        maxLines = std::max(maxLines, int(breakLines(shaped, t.cellStyle.size, std::max<qreal>(inner, 1)).size()));
    }
    return maxLines;
}

qreal Layout::_signatureHeight() {
    const qreal left = _lineHeight({9}) + 18 + _lineHeight({9}) + 2 + _lineHeight({7});
    const qreal right = _lineHeight({9}) + 18 + _lineHeight({9});
    return std::max(left, right);
}

// Height the block needs at least on the page where it starts.
qreal Layout::_startHeight(size_t i) {
    const Block& b = (*m_blocks)[i];
    if (const auto* s = std::get_if<SpaceBlock>(&b))
        return s->height;
    if (const auto* t = std::get_if<TextBlock>(&b))
        return _wrap(t->text, t->style, m_content.width()).size() * _lineHeight(t->style);
    if (const auto* tb = std::get_if<TableBlock>(&b)) {
        TableGeometry& g = m_geometry.at(i);
        qreal h = g.headerHeight;
        if (tb->table.rowCount() > 0)
            h += _rowLines(tb->table, g, 0) * _lineHeight(tb->table.cellStyle) + tb->table.padding.top() +
                 tb->table.padding.bottom();
        return h;
    }
    if (std::holds_alternative<PageBreakBlock>(b))
        return 0;
    return kSignatureSpace + _signatureHeight();
}

// A label stays with what follows it, and space stays with what it separates.
qreal Layout::_keepHeight(size_t i) {
    qreal h = _startHeight(i);
    const Block& b = (*m_blocks)[i];
    const bool chained = std::holds_alternative<SpaceBlock>(b) ||
                         (std::holds_alternative<TextBlock>(b) && std::get<TextBlock>(b).keepWithNext);
    if (chained && i + 1 < m_blocks->size())
        h += _keepHeight(i + 1);
    return h;
}

void Layout::_layoutBody() {
    _newPage();
    for (size_t i = 0; i < m_blocks->size(); ++i)
        if (const auto* t = std::get_if<TableBlock>(&(*m_blocks)[i]))
            m_geometry.emplace(i, _tableGeometry(t->table));

    for (size_t i = 0; i < m_blocks->size(); ++i) {
        const Block& b = (*m_blocks)[i];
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

void Layout::_placeText(int block, const TextBlock& t) {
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

void Layout::_placeTable(int block, const Table& t, TableGeometry& g) {
    const qreal lh = _lineHeight(t.cellStyle);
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

} // namespace tolvik::pdf
