/*
 * Cleans and folds text one UTF-16 unit at a time. Surrogates count neither as white space nor as
 * controls, so pairs pass whole. normalizedName() collapses and trims in a single pass over the
 * lowerCased() text, sharing isWhite() with trimmed().
 */
#include "domain/text.h"

#include <algorithm>

namespace tolvik {

bool isWhite(char16_t c) {
    // QChar::isSpace is exactly Unicode's White_Space (the separators plus U+0009..U+000D and U+0085).
    return c == 0xFEFF || QChar::isSpace(c);
}

QString trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    // The bound stops an all-white text from running past its end: b meets e and the result is
    // empty.
    while (b < e && isWhite(s[b].unicode()))
        ++b;
    while (e > b && isWhite(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b).toString();
}

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString withoutControls(const QString& s, bool keepLineBreaks) {
    const auto unwanted = [keepLineBreaks](QChar c) {
        return isControl(c.unicode()) && !(keepLineBreaks && c == u'\n');
    };
    if (std::none_of(s.cbegin(), s.cend(), unwanted))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // Without `keepLineBreaks` CR and LF each turn into a space, so a CR LF pair leaves two.
        if (!unwanted(c))
            out += c;
        else if (keepLineBreaks && c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
            continue; // CR LF is one line break
        else if (keepLineBreaks && c == u'\r')
            out += u'\n';
        else if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85))
            out += u' ';
    }
    return out;
}

QString lowerCased(QStringView s) {
    return s.toString().toLower();
}

QString normalizedName(QStringView s) {
    const QString lower = lowerCased(s);
    QString out;
    out.reserve(lower.size());
    bool pendingSpace = false;
    for (QChar c : lower) {
        if (isWhite(c.unicode())) {
            // The space waits for a character to follow it, so white space at either end leaves
            // nothing: "  Анна  Б " becomes "анна б".
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += c;
    }
    return out;
}

} // namespace tolvik
