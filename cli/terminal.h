#pragma once

// What tolvik prints: every line goes through print(), so stored text cannot act on the terminal.

#include <QString>

#include <cstdio>

namespace tolvik::cli {

// One field of a tab-separated line, or stored text inside a message: control characters as \xNN, a tab or a line
// break as a space.
QString field(const QString& text);

// Prints `text` and a line break; the tabs between the fields of a line stay.
void print(std::FILE* stream, const QString& text);

// The message of a failure always fits on one line.
QString oneLine(QString text);

} // namespace tolvik::cli
