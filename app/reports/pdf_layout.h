#pragma once

// The page frame, text blocks and ruled tables shared by the printable reports. A document is described
// as a list of blocks, laid out into pages first (so the footer can say "стр. N из M") and then painted
// onto any paged device: a QPdfWriter for the files, a QPrinter later. All sizes are PDF points.

#include <QColor>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class QPainter;
class QPagedPaintDevice;

namespace tolvik::pdf {

inline const QColor kTextColor{0, 0, 0};
inline const QColor kSecondaryColor{97, 97, 97};
inline const QColor kAlertColor{198, 40, 40};
inline const QColor kHeaderFill{238, 238, 238};

inline constexpr const char16_t* kRegularFontResource = u":/assets/fonts/Roboto-Regular.ttf";
inline constexpr const char16_t* kBoldFontResource = u":/assets/fonts/Roboto-Bold.ttf";
// For the letters Roboto does not have (Hebrew, Arabic, Armenian, Georgian…): DejaVu Sans.
inline constexpr const char16_t* kFallbackFontResource = u":/assets/fonts/DejaVuSans.ttf";
inline constexpr const char16_t* kFallbackBoldFontResource = u":/assets/fonts/DejaVuSans-Bold.ttf";

// The two faces every report is set in, registered with the font database from the library's resources. The
// fallback faces are read only when a text holds a character the report's own face lacks.
struct Theme {
    QString regularFamily;
    QString regularStyle;
    QString boldFamily;
    QString boldStyle;
    QString fallbackResource = QString::fromUtf16(kFallbackFontResource);
    QString fallbackBoldResource = QString::fromUtf16(kFallbackBoldFontResource);
};

// Reads both font files anew; a file that is missing, unreadable or not a font throws IoError. The font
// database keeps one registration per distinct file content, so repeated documents do not pile up fonts.
Theme loadTheme(const QString& regularResource = QString::fromUtf16(kRegularFontResource),
                const QString& boldResource = QString::fromUtf16(kBoldFontResource));

struct TextStyle {
    qreal size = 8;
    bool bold = false;
    QColor color = kTextColor;
};

// A table column: a fixed width in points, or a share of what the fixed columns leave. A fixed column that
// grows to its content widens when a cell would otherwise break (a running number past 999 in 22 pt).
struct Column {
    qreal fixed = 0;
    qreal share = 1;
    bool growToContent = false;
    static Column fixedWidth(qreal points) { return Column{points, 0}; }
    static Column numberColumn(qreal points) { return Column{points, 0, true}; }
    static Column flexible(qreal share) { return Column{0, share}; }
};

// Makes row `row` of a table into `cells` (columns.size() of them, empty when it starts), as often as the
// layout needs it: a long table is then never held whole in memory.
using RowMaker = std::function<void(int row, QString* cells)>;

struct Table {
    std::vector<Column> columns;
    QStringList header;
    QMarginsF padding{4, 3, 4, 3};  // inner spacing of every cell: left, top, right, bottom
    TextStyle headerStyle{9, true}; // a form with many narrow columns sets its head smaller
    TextStyle cellStyle{8};         // and a card that must keep hundreds of rows on a few pages, its cells
    std::vector<QString> cells;     // row after row, columns.size() cells each
    RowMaker makeRow;               // when set, the table has madeRows rows made by it instead of `cells`
    int madeRows = 0;
    std::vector<QColor> fills; // when used, a background per cell as `cells` holds them; invalid: none

    int rowCount() const {
        if (makeRow)
            return madeRows;
        return columns.empty() ? 0 : int(cells.size() / columns.size());
    }
    void reserveRows(int rows) { cells.reserve(size_t(rows) * columns.size()); }
    // Appends one row; missing cells are left empty, extra ones dropped.
    void addRow(std::initializer_list<QString> row);
};

// What every page of a report repeats.
struct PageFrame {
    QPageLayout::Orientation orientation = QPageLayout::Portrait; // A4 either way
    qreal margin = 30;
    QString title;      // bold 16 pt
    QString orgLine;    // 11 pt under the title; left out when empty
    QString subLine;    // grey 9 pt
    QString disclaimer; // grey 8 pt at the left of the footer
};

// The lines a text breaks into at the given width, as a table cell or a paragraph breaks it; with the width
// of the widest line in points. For checking the line breaking on its own.
QStringList wrapText(const Theme& theme, const QString& text, TextStyle style, qreal width, qreal* widest = nullptr);

class Layout;
class Document;

// Makes section `index` of a document of many alike sections (a form per person) into `section`: a document with
// the same frame and no blocks yet, whose blocks are then laid out on pages of their own.
using SectionMaker = std::function<void(int index, Document& section)>;

class Document {
public:
    Document(Theme theme, PageFrame frame, QString documentTitle);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    void addSpace(qreal points);
    // A paragraph that wraps to the body width. keepWithNext keeps it on the page of what follows (a group
    // label with the start of its table).
    void addText(const QString& text, TextStyle style, bool keepWithNext = false);
    // The table to fill with rows; it stays valid while further blocks are added.
    Table& addTable(std::vector<Column> columns, QStringList header, QMarginsF padding);
    // The two-column signature block with the given role line, after 22 pt of space; never split.
    void addSignature(const QString& role);
    // What follows starts on a new page (nothing happens at the top of a page).
    void addPageBreak();
    // The body as `count` sections instead of blocks, each starting on a new page: a section is made by `make` when
    // it is laid out (to count the pages) and made again when it is painted, so a document of a hundred thousand
    // forms never holds more than one. A document of sections has no blocks of its own.
    void setSections(int count, SectionMaker make);

    // Lays out and paints the whole document into PDF bytes, with the title and creation time in the
    // document information. Throws IoError when the PDF cannot be written.
    QByteArray toPdf() const;
    // The same written into `device` page by page as it is painted. Throws IoError.
    void writePdf(QIODevice& device) const;

    // A4 in the frame's orientation, without device margins: the frame keeps its own.
    QPageLayout pageLayout() const;

    // Lays out and paints onto a paged device (a printer, for example) set to pageLayout() before the painter
    // began on it. Returns the number of pages painted.
    int paint(QPainter& painter, QPagedPaintDevice& device) const;

    int pageCount() const;

private:
    friend class Layout;
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace tolvik::pdf
