// Painting a laid-out document: glyphs gathered into runs per face, size and colour, page header and footer,
// tables with their rules and fills, the signature block; and the PDF writer the files are made with.

#include "reports/pdf_internals.h"
#include "reports/pdf_layout.h"

#include "domain/errors.h"
#include "formats/save_io.h"

#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvik::pdf {

void GlyphBatch::add(Face& face, const TextStyle& style, const Shaped& s, const Line& line, QPointF baseline) {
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

void GlyphBatch::flush(QPainter& painter) {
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

void Layout::paint(QPainter& painter, QPagedPaintDevice& device) {
    const qreal sx = device.logicalDpiX() / 72.0, sy = device.logicalDpiY() / 72.0;
    int number = 0;
    const auto pages = [&] {
        for (const Page& page : m_pages) {
            if (number > 0 && !device.newPage())
                throw IoError(u"Не удалось начать новую страницу PDF."_s);
            painter.save();
            painter.resetTransform();
            painter.scale(sx, sy);
            _paintPage(painter, page, number++);
            painter.restore();
        }
    };
    if (!m_doc.makeSection) {
        pages();
        return;
    }
    for (int i = 0; i < m_doc.sectionCount; ++i) {
        _layoutSection(i);
        pages();
    }
}

void Layout::_drawLines(const Lines& lines, int from, int to, const QString& text, const TextStyle& style, qreal left,
                        qreal width, qreal top, Qt::Alignment align) {
    _drawLines(lines, from, to, _shape(style, text), style, left, width, top, align);
}

void Layout::_drawLines(const Lines& lines, int from, int to, const Shaped& s, const TextStyle& style, qreal left,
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

void Layout::_paintPage(QPainter& painter, const Page& page, int pageIndex) {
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
    painter.drawLine(QLineF(m_content.left(), m_content.top() + m_ruleY, m_content.right(), m_content.top() + m_ruleY));
    // Footer
    const TextStyle footer{8, false, kSecondaryColor};
    const qreal footerTop = m_content.bottom() - m_footerHeight;
    _drawLines(m_footerLines, 0, int(m_footerLines.size()), m_doc.frame.disclaimer, footer, m_content.left(), w,
               footerTop, Qt::AlignLeft);
    const QString counter = u"стр. "_s + QString::number(pageIndex + 1) + u" из "_s + QString::number(pageCount());
    const Lines counterLines = _wrap(counter, footer, w);
    _drawLines(counterLines, 0, 1, counter, footer, m_content.left(), w, footerTop, Qt::AlignRight);

    for (const Placed& item : page.items) {
        const Block& b = (*m_blocks)[size_t(item.block)];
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

void Layout::_paintTable(QPainter& painter, const Table& t, const TableGeometry& g, const Placed& item) {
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
        _drawLines(lines, 0, int(lines.size()), t.header.value(qsizetype(c)), t.headerStyle, g.x[c] + t.padding.left(),
                   inner, y, Qt::AlignHCenter);
    }

    QVarLengthArray<QLineF, 64> rules;
    rules.append(QLineF(left, top, right, top));
    qreal y = top + g.headerHeight;
    rules.append(QLineF(left, y, right, y));
    Face& face = m_fonts.face(t.cellStyle);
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
            const Lines lines = breakLines(*shaped, t.cellStyle.size, std::max<qreal>(inner, 1));
            const int from = std::min(piece.lineFrom, int(lines.size()));
            const int to = std::min(piece.lineTo, int(lines.size()));
            _drawLines(lines, from, to, *shaped, t.cellStyle, g.x[c] + t.padding.left(), inner, y + t.padding.top(),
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

void Layout::_paintSignature(const QString& role, qreal top) {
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

int Document::paint(QPainter& painter, QPagedPaintDevice& device) const {
    Layout layout(*d);
    layout.paint(painter, device);
    return layout.pageCount();
}

QByteArray Document::toPdf() const {
    return bytesWritten([this](QIODevice& device) { writePdf(device); });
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

} // namespace tolvik::pdf
