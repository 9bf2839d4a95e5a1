/*
 * Cleans up text in three ways: strips white space from both ends, lowers case, and folds a name
 * so that differences of case and spacing vanish.
 */
#include "core/text.h"

namespace tolvik {

bool isWhite(char16_t c) {
    // QChar::isSpace is exactly Unicode's White_Space (the separators plus U+0009..U+000D and U+0085).
    return c == 0xFEFF || QChar::isSpace(c);
}

QString trimmed(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isWhite(s[b].unicode()))
        ++b;
    while (e > b && isWhite(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b).toString();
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
            // A run of white space only sets this flag, so it adds one space before a following
            // character and nothing at either end.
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
