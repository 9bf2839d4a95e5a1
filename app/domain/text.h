#pragma once

#include <QString>
#include <QStringView>

namespace tolvik {

// Unicode White_Space or the byte order mark U+FEFF, which spreadsheets leave in front of texts.
bool isWhite(char16_t c);

// Removes leading and trailing white space (see isWhite).
QString trimmed(QStringView s);

// Text that arrived from a file, fit to keep, show and print: tab, line and page breaks become spaces, every other
// control character (NUL among them, which cuts texts short in other programs) is dropped. With
// `keepLineBreaks` a line feed stays, for texts of several lines such as notes. Returns `s` unchanged when
// there is nothing to clean.
QString withoutControls(const QString& s, bool keepLineBreaks = false);

// Unicode lower-casing, the same whatever the system locale.
QString lowerCased(QStringView s);

// How two spellings of one person are matched: lower-cased, white-space runs collapsed to one space, trimmed.
QString normalizedName(QStringView s);

// Order of names: plain UTF-16 code units, so the order never depends on the system locale.
inline bool nameLess(const QString& a, const QString& b) {
    return QStringView(a).compare(b, Qt::CaseSensitive) < 0;
}

} // namespace tolvik
