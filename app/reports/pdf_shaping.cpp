// From text to glyphs: every character's glyph and bidirectional class, Arabic letters in the form their neighbours
// ask for, and the order right-to-left stretches of a line are drawn in.

#include "reports/pdf_internals.h"

#include <algorithm>
#include <array>

namespace tolvik::pdf {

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

namespace {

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

} // namespace

// Uncached; `sources`, when given, receives the position in `text` of every glyph's character.
Shaped Face::shapeText(const QString& text, std::vector<qsizetype>* sources) {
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

// Where each glyph of a line goes when the line holds right-to-left letters, into m_x. The line stays a
// left-to-right one, as every report is: each stretch from a right-to-left letter to the last right-to-left
// letter or number before left-to-right text is turned around in place, and a number inside it turned back, so
// its digits still read left to right. This is the bidirectional algorithm's rule for a left-to-right paragraph
// without explicit embeddings; brackets inside such a stretch are not mirrored.
void GlyphBatch::_placeRightToLeft(const Shaped& s, const Line& line, double x, double scale) {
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

} // namespace tolvik::pdf
