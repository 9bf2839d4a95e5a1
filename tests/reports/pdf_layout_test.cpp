#include "reports/pdf_layout.h"

#include "domain/errors.h"
#include "support/pdf_tools.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tolvik::pdf {
namespace {

using test::pdfFonts;
using test::pdfInfo;
using test::pdfPages;

PageFrame journalFrame() {
    return PageFrame{QPageLayout::Landscape,
                     28,
                     u"Журнал сроков — ООО Ромашка"_s,
                     {},
                     u"Сформирован 13.11.2025 · приложение «Толвик»"_s,
                     u"Данные вводятся вручную: перед проверкой сверьте сроки с документами."_s};
}

PageFrame sheetFrame() {
    return PageFrame{QPageLayout::Portrait,
                     30,
                     u"Лист допуска к работе"_s,
                     u"ООО «Ромашка»"_s,
                     u"на 13.11.2025 · приложение «Толвик»"_s,
                     u"Сведения вводятся вручную. Решение о допуске принимает уполномоченное лицо."_s};
}

Table& addNamesTable(Document& doc) {
    return doc.addTable({Column::fixedWidth(22), Column::flexible(3), Column::flexible(2)},
                        {u"№"_s, u"Сотрудник"_s, u"Должность"_s}, QMarginsF(4, 3, 4, 3));
}

void addRows(Table& t, int from, int count) {
    for (int i = from; i < from + count; ++i)
        t.addRow({QString::number(i), u"Сотрудник номер "_s + QString::number(i), u"Слесарь"_s});
}

// Whole words, Cyrillic included.
QRegularExpression words(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

TEST(PdfTheme, LoadsBothFacesFromTheLibraryResources) {
    const Theme theme = loadTheme();
    EXPECT_EQ(theme.regularFamily, u"Roboto"_s);
    EXPECT_EQ(theme.boldFamily, u"Roboto"_s);
    EXPECT_EQ(theme.regularStyle, u"Regular"_s);
    EXPECT_EQ(theme.boldStyle, u"Bold"_s);
    EXPECT_TRUE(QFile::exists(QString::fromUtf16(kRegularFontResource)));
    EXPECT_TRUE(QFile::exists(QString::fromUtf16(kBoldFontResource)));
}

TEST(PdfTheme, MissingOrBrokenFontIsAnError) {
    EXPECT_THROW(loadTheme(u":/assets/fonts/Roboto-Missing.ttf"_s), IoError);
    test::TempDir dir;
    QFile notAFont(dir.file(u"broken.ttf"_s));
    ASSERT_TRUE(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("this is not a TrueType file");
    notAFont.close();
    EXPECT_THROW(loadTheme(QString::fromUtf16(kRegularFontResource), notAFont.fileName()), IoError);
    try {
        loadTheme(u":/assets/fonts/Roboto-Missing.ttf"_s);
    } catch (const IoError& e) {
        EXPECT_TRUE(e.message().contains(u"Roboto-Missing.ttf"_s)) << e.message().toStdString();
    }
}

TEST(PdfWrap, BreaksAtSpacesAndInsideOverlongWords) {
    const Theme theme = loadTheme();
    const TextStyle cell{8};
    struct Case {
        QString text;
        qreal width;
        QStringList lines;
    };
    const Case cases[] = {
        {u"Иванов Иван"_s, 400, {u"Иванов Иван"_s}},
        {u""_s, 100, {u""_s}},
        // Spaces at the break vanish; a run of spaces counts as one break.
        {u"Периодический   медосмотр"_s, 70, {u"Периодический"_s, u"медосмотр"_s}},
        // A hyphenated word may break after the hyphen.
        {u"Слесарь-ремонтник"_s, 45, {u"Слесарь-"_s, u"ремонтник"_s}},
        // Written line breaks are kept, CR LF counting as one.
        {u"первая\r\nвторая\nтретья"_s, 400, {u"первая"_s, u"вторая"_s, u"третья"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapText(theme, c.text, cell, c.width), c.lines) << c.text.toStdString();

    // A word wider than its column is cut between letters; nothing is lost and no line is too wide.
    const QString word = u"Электрогазосварщикпятогоразрядаучасткаремонтаподвижногосостава"_s;
    qreal widest = 0;
    const QStringList pieces = wrapText(theme, word, cell, 50, &widest);
    EXPECT_GE(pieces.size(), 5);
    EXPECT_EQ(pieces.join(QString()), word);
    EXPECT_LE(widest, 50);
    for (const QString& piece : pieces)
        EXPECT_FALSE(piece.isEmpty());

    // Even a column narrower than one letter makes progress, one letter per line.
    EXPECT_EQ(wrapText(theme, u"АБВ"_s, cell, 1), (QStringList{u"А"_s, u"Б"_s, u"В"_s}));
}

TEST(PdfDocument, LongTableRepeatsItsHeaderAndCountsPages) {
    Document doc(loadTheme(), journalFrame(), u"Журнал сроков"_s);
    Table& t = addNamesTable(doc);
    addRows(t, 1, 80);
    doc.addSpace(10);
    doc.addText(u"Всего записей: 80."_s, TextStyle{9});
    const QByteArray pdf = doc.toPdf();

    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    ASSERT_EQ(doc.pageCount(), 3);
    for (int p = 0; p < pages.size(); ++p) {
        const QString& page = pages[p];
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(page.contains(u"Журнал сроков — ООО Ромашка"_s));
        EXPECT_TRUE(page.contains(u"Сформирован 13.11.2025 · приложение «Толвик»"_s));
        EXPECT_TRUE(page.contains(u"Данные вводятся вручную: перед проверкой сверьте сроки с документами."_s));
        EXPECT_TRUE(page.contains(u"стр. %1 из 3"_s.arg(p + 1)));
        // The header row sits above the first row of every page.
        static const QRegularExpression header(u"№\\s+Сотрудник\\s+Должность"_s);
        const auto headerAt = header.match(page);
        ASSERT_TRUE(headerAt.hasMatch());
        EXPECT_LT(headerAt.capturedStart(), page.indexOf(u"Сотрудник номер"_s));
    }
    // Every row is printed exactly once, in order.
    const QString all = pages.join(QString());
    int last = -1;
    for (int i = 1; i <= 80; ++i) {
        const QRegularExpression row = words(u"\\bСотрудник номер %1\\b"_s.arg(i));
        const auto m = row.match(all);
        ASSERT_TRUE(m.hasMatch()) << i;
        EXPECT_GT(m.capturedStart(), last) << i;
        EXPECT_FALSE(row.match(all, m.capturedEnd()).hasMatch()) << i;
        last = m.capturedStart();
    }
    EXPECT_TRUE(pages.last().contains(u"Всего записей: 80."_s));

    const QString info = pdfInfo(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(u"Title:\\s+Журнал сроков\\n"_s))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(u"CreationDate:\\s+\\S"_s))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(u"Page size:\\s+842 x 595 pts \\(A4\\)"_s))) << info.toStdString();

    // Both faces embedded with their Unicode maps, so the text stays searchable.
    const QString fonts = pdfFonts(pdf);
    for (const QString& face : {u"Roboto-Regular"_s, u"Roboto-Bold"_s})
        EXPECT_TRUE(
            fonts.contains(QRegularExpression(face + u"\\s+CID TrueType\\s+Identity-H\\s+yes\\s+\\S+\\s+yes"_s)))
            << fonts.toStdString();
}

// Names in scripts Roboto lacks come from the fallback face, in bold too, instead of empty boxes; what Roboto has
// (Greek among it) stays Roboto's, and a document that needs no fallback carries none.
TEST(PdfDocument, LettersRobotoLacksComeFromTheFallbackFace) {
    Document doc(loadTheme(), sheetFrame(), u"Лист допуска"_s);
    Table& t = addNamesTable(doc);
    t.addRow({u"1"_s, u"Коэн Давид (דוד כהן)"_s, u"Слесарь"_s});
    t.addRow({u"2"_s, u"Παπαδόπουλος Νίκος"_s, u"Սարգսյան Արամ"_s});
    t.addRow({u"3"_s, u"محمد سلام"_s, u"Слесарь"_s});
    doc.addText(u"Ответственный: שרה לוי"_s, TextStyle{9, true});
    const QByteArray pdf = doc.toPdf();
    const QString text = pdfPages(pdf).join(QString());
    // Right-to-left words come back in the order they were written; Arabic letters in the joined forms they are
    // drawn in (Muhammad: starting, inside, inside, ending; lam and alef as one glyph).
    for (const QString& name : {u"דוד"_s, u"כהן"_s, u"Παπαδόπουλος Νίκος"_s, u"Սարգսյան Արամ"_s, u"שרה"_s,
                                u"\uFEE3\uFEA4\uFEE4\uFEAA"_s, u"\uFEB3\uFEFC\uFEE1"_s})
        EXPECT_TRUE(text.contains(name)) << name.toStdString() << "\n" << text.toStdString();
    const QString fonts = pdfFonts(pdf);
    for (const QString& face : {u"Roboto-Regular"_s, u"DejaVuSans"_s, u"DejaVuSans-Bold"_s})
        EXPECT_TRUE(
            fonts.contains(QRegularExpression(face + u"\\s+CID TrueType\\s+Identity-H\\s+yes\\s+\\S+\\s+yes"_s)))
            << face.toStdString() << "\n"
            << fonts.toStdString();

    Document plain(loadTheme(), sheetFrame(), u"Лист допуска"_s);
    addNamesTable(plain).addRow({u"1"_s, u"Παπαδόπουλος Νίκος"_s, u"Слесарь"_s});
    EXPECT_FALSE(pdfFonts(plain.toPdf()).contains(u"DejaVu"_s));
}

TEST(PdfDocument, RowTallerThanAPageContinuesOnTheNextPages) {
    Document doc(loadTheme(), sheetFrame(), u"Лист допуска"_s);
    Table& t = addNamesTable(doc);
    addRows(t, 1, 3);
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << u"строка %1"_s.arg(i);
    t.addRow({u"4"_s, lines.join(u'\n'), u"Слесарь"_s});
    addRows(t, 5, 2);
    const QByteArray pdf = doc.toPdf();

    const QStringList pages = pdfPages(pdf);
    ASSERT_GE(pages.size(), 3);
    const QString all = pages.join(QString());
    // No line lost, none printed twice.
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(all.count(words(u"\\bстрока %1\\b"_s.arg(i))), 1) << i;
    // The continuation pages start with the header row again.
    for (int p = 1; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].contains(QRegularExpression(u"№\\s+Сотрудник\\s+Должность"_s))) << p;
    EXPECT_TRUE(pages.last().contains(u"Сотрудник номер 6"_s));
}

// A long report makes its rows as the pages need them instead of keeping them: the pages come out the same,
// a running number that widens its column and a row taller than a page included, and with more distinct texts
// than the layout keeps measured at a time.
TEST(PdfDocument, RowsMadeOnDemandPrintAsKeptRows) {
    QStringList tall;
    for (int i = 1; i <= 120; ++i)
        tall << u"строка %1"_s.arg(i);
    const auto cellsOf = [&](int row, QString* cells) {
        cells[0] = QString::number(row * 1000 + 1);
        cells[1] = row == 7 ? tall.join(u'\n') : u"Сотрудник номер "_s + QString::number(row);
        if (row % 3)
            cells[2] = u"Слесарь"_s;
    };
    const auto make = [&](bool onDemand) {
        Document doc(loadTheme(), sheetFrame(), u"Лист допуска"_s);
        Table& t = doc.addTable({Column::numberColumn(22), Column::flexible(3), Column::flexible(2)},
                                {u"№"_s, u"Сотрудник"_s, u"Должность"_s}, QMarginsF(4, 3, 4, 3));
        const int rows = 4300;
        if (onDemand) {
            t.madeRows = rows;
            t.makeRow = cellsOf;
        } else {
            for (int r = 0; r < rows; ++r) {
                QString cells[3];
                cellsOf(r, cells);
                t.addRow({cells[0], cells[1], cells[2]});
            }
        }
        doc.addText(u"Всего записей: 90."_s, TextStyle{9});
        return std::pair(doc.pageCount(), pdfPages(doc.toPdf()));
    };
    const auto [keptCount, kept] = make(false);
    const auto [madeCount, made] = make(true);
    ASSERT_GE(kept.size(), 5);
    EXPECT_EQ(madeCount, keptCount);
    EXPECT_EQ(made, kept);
    EXPECT_TRUE(made.join(QString()).contains(u"89001"_s));
}

TEST(PdfDocument, SignatureBlockMovesWholeToTheNextPage) {
    // The smallest table after which the signature block no longer fits under it.
    int rows = 1;
    for (;; ++rows) {
        Document probe(loadTheme(), sheetFrame(), u"Лист допуска"_s);
        addRows(addNamesTable(probe), 1, rows);
        probe.addSignature(u"Ответственный за допуск"_s);
        if (probe.pageCount() == 2)
            break;
        ASSERT_LT(rows, 200);
    }
    Document doc(loadTheme(), sheetFrame(), u"Лист допуска"_s);
    addRows(addNamesTable(doc), 1, rows);
    doc.addSignature(u"Ответственный за допуск"_s);
    const QStringList pages = pdfPages(doc.toPdf());
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(u"Сотрудник номер %1"_s.arg(rows)));
    EXPECT_FALSE(pages[0].contains(u"Ответственный за допуск"_s));
    for (const QString& part : {u"Ответственный за допуск"_s, u"_________________________ / ____________________"_s,
                                u"подпись / расшифровка"_s, u"Дата"_s, u"«____» ____________ 20___ г."_s})
        EXPECT_TRUE(pages[1].contains(part)) << part.toStdString();
    // The table ended on the first page, so its header is not repeated above the signature.
    EXPECT_FALSE(pages[1].contains(u"Должность"_s));
    EXPECT_TRUE(pages[1].contains(u"стр. 2 из 2"_s));
}

TEST(PdfDocument, RunningNumbersNeverBreak) {
    Document doc(loadTheme(), sheetFrame(), u"Лист допуска"_s);
    Table& t =
        doc.addTable({Column::numberColumn(22), Column::flexible(3)}, {u"№"_s, u"Сотрудник"_s}, QMarginsF(4, 4, 4, 4));
    t.addRow({u"9"_s, u"Первый"_s});
    t.addRow({u"12345"_s, u"Второй"_s});
    const QStringList pages = pdfPages(doc.toPdf());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QRegularExpression(u"\\n\\s*12345\\s+Второй"_s))) << pages[0].toStdString();
}

TEST(PdfDocument, PaintsOntoAnyPagedDeviceAtItsOwnResolution) {
    // A printer has its own resolution and is set up by its owner; a 300-dpi PDF writer stands in for it.
    Document doc(loadTheme(), journalFrame(), u"Журнал сроков"_s);
    addRows(addNamesTable(doc), 1, 40);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter device(&buffer);
        device.setResolution(300);
        device.setPageLayout(doc.pageLayout());
        QPainter painter(&device);
        EXPECT_EQ(doc.paint(painter, device), 2);
    }
    const QStringList pages = pdfPages(bytes);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(u"Журнал сроков — ООО Ромашка"_s));
    EXPECT_TRUE(pages[1].contains(u"стр. 2 из 2"_s));
    EXPECT_TRUE(pages[1].contains(words(u"\\bСотрудник номер 40\\b"_s)));
    EXPECT_TRUE(pdfInfo(bytes).contains(u"842 x 595 pts"_s));
}

TEST(PdfDocument, OverlongOrganisationNameIsCutShortInTheHeader) {
    PageFrame frame = sheetFrame();
    frame.orgLine = u"Общество с ограниченной ответственностью "_s.repeated(40) + u"КОНЕЦ"_s;
    Document doc(loadTheme(), frame, u"Лист допуска"_s);
    addRows(addNamesTable(doc), 1, 3);
    const QStringList pages = pdfPages(doc.toPdf());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_FALSE(pages[0].contains(u"КОНЕЦ"_s));
    EXPECT_TRUE(pages[0].contains(u"ответственностью…"_s) || pages[0].contains(u"…\n"_s)) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains(u"на 13.11.2025 · приложение «Толвик»"_s));
    EXPECT_TRUE(pages[0].contains(u"Сотрудник номер 3"_s));
}

TEST(PdfDocument, EmptyTableKeepsItsHeader) {
    Document doc(loadTheme(), journalFrame(), u"Журнал сроков"_s);
    addNamesTable(doc);
    doc.addSpace(10);
    doc.addText(u"Всего записей: 0. Просрочено: 0."_s, TextStyle{9});
    const QStringList pages = pdfPages(doc.toPdf());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QRegularExpression(u"№\\s+Сотрудник\\s+Должность"_s)));
    EXPECT_TRUE(pages[0].contains(u"Всего записей: 0. Просрочено: 0."_s));
    EXPECT_TRUE(pages[0].contains(u"стр. 1 из 1"_s));
}

} // namespace
} // namespace tolvik::pdf
