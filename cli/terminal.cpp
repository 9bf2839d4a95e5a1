#include "terminal.h"

#include "console.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvik::cli {

namespace {

// A character that would act on a terminal instead of showing: C0 controls, DEL and C1 controls (an 8-bit CSI
// starts an escape sequence as ESC [ does).
bool isControl(QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

enum class Tabs { asSpaces, kept };

// Text as it reaches a terminal or a pipe. Stored text may hold anything, and a control character in it would act on
// the terminal (an escape sequence colours what follows, moves the cursor, clears the screen), so it prints as \xNN;
// a backslash stays as it is. A line break would start a line of its own and a tab a field of its own: they print as
// spaces. `Tabs::kept` passes the tabs that separate the fields of a whole line.
QString terminalText(const QString& text, Tabs tabs) {
    const auto special = [tabs](QChar c) { return isControl(c) && (c != u'\t' || tabs == Tabs::asSpaces); };
    if (std::none_of(text.cbegin(), text.cend(), special))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (!special(c))
            shown += c;
        else if (c == u'\t' || c == u'\n' || c == u'\r')
            shown += u' ';
        else
            shown += u"\\x"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0');
    }
    return shown;
}

} // namespace

// One field of a tab-separated line, or stored text inside a message.
QString field(const QString& text) {
    return terminalText(text, Tabs::asSpaces);
}

// Every line goes out through here, so stored text inside a message cannot act on the terminal either.
void print(std::FILE* stream, const QString& text) {
    const QString shown = terminalText(text, Tabs::kept);
    const QString line = shown + u'\n';
    if (cli::writeToConsole(stream, {reinterpret_cast<const char16_t*>(line.utf16()), size_t(line.size())}))
        return;
    const QByteArray utf8 = shown.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fputc('\n', stream);
}

// The message of a failure always fits on one line.
QString oneLine(QString text) {
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

} // namespace tolvik::cli
