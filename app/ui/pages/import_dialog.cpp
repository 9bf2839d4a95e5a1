/*
 * Lets the user paste a staff list or choose a file, shows how the columns will be read, and hands
 * the rows to the importer. A file from _pickFile is either text, which goes into the editable
 * field, or a workbook, whose parsed rows are kept in a state object shared by the dialog's
 * handlers while the field merely displays them. Changes of the field restart a short timer, and
 * its handler rebuilds the preview from the workbook's rows or from the field's text. The import
 * button takes the same source as the preview, then closes the dialog and opens a second one with
 * the summary and problem rows.
 */
#include "ui/pages/import_dialog.h"

#include "domain/errors.h"
#include "formats/importer.h"
#include "store/store.h"
#include "domain/text.h"
#include "formats/xlsx_reader.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

// setFamilies replaces the family given to the constructor and lists the fallbacks in order of
// preference; the style hint is for a system that has none of them. The fixed width keeps the
// sample and the pasted columns readable.
QFont monospace() {
    QFont font(u"Consolas"_s);
    font.setStyleHint(QFont::TypeWriter);
    font.setFamilies({u"Consolas"_s, u"DejaVu Sans Mono"_s, u"Liberation Mono"_s, u"monospace"_s});
    font.setPointSize(12);
    return font;
}

} // namespace

// Cancelling, a picker that throws and a file that is not local all give nullopt, on which the
// dialog does nothing. A file that was chosen but could not be read still gives a PickedImport,
// with `error` filled, so a caller has to test `error` before it uses the text or the book.
std::optional<PickedImport> _pickFile(platform::FilePicker& picker) {
    std::vector<platform::PickedFile> files;
    try {
        files = picker.pickFiles(u"Список сотрудников (Excel или CSV)"_s, {u"xlsx"_s, u"xlsm"_s, u"csv"_s, u"txt"_s},
                                 false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (files.empty() || !files.front().uri.isLocalFile())
        return std::nullopt;
    const QString path = files.front().uri.toLocalFile();
    PickedImport picked{QFileInfo(path).fileName(), {}, nullptr, {}};
    try {
        // The bytes decide between workbook and text, not the extension: a workbook named .csv is
        // still opened as a workbook. Exactly one of `book` and `text` is set on success, and a
        // null `book` is what tells the dialog it got a text.
        const QByteArray bytes = readImportBytes(path);
        if (looksLikeWorkbook(bytes))
            picked.book = std::make_shared<const XlsxReader>(bytes);
        else
            picked.text = decodeImportBytes(bytes);
    } catch (const FormatError& e) {
        // A format error is wrapped in a sentence that names the file, while the message of
        // another Error is shown as it stands.
        picked.error = u"Не удалось прочитать файл «"_s + picked.fileName + u"»: "_s + e.message();
    } catch (const Error& e) {
        picked.error = e.message();
    }
    return picked;
}

namespace {

// The rows of a workbook's sheet as the field shows them, one line each, cells apart by tabs.
QString previewText(const std::vector<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        QStringList cells;
        cells.reserve(row.size());
        for (const QString& cell : row)
            cells << withoutControls(cell);
        // An empty cell still gets its tab, so later columns keep their place: the cells "a", ""
        // and "b" give "a", two tabs, "b". This text is for display; a workbook is imported from
        // its parsed rows.
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

// The rows as the import will read them: wide enough for five or six columns of names and dates whatever its
// content, so the dialog widens for it.
class PreviewTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Just the width hint is replaced; the height is set by the dialog, which gives the table a
    // fixed one.
    QSize sizeHint() const override { return {780, QTableWidget::sizeHint().height()}; }
};

// A column's heading: the file's own header, if any, and the field the import fills from it; one name where the
// two are the same.
QString columnHeading(const ImportPreview& preview, size_t column) {
    // `rows.front()` is read when there is a header, so a preview with a header must have at least
    // one row; showPreview returns early on an empty one. A header row shorter than the columns
    // gives an empty name through value().
    const QString field = importFieldName(preview.columns[column]);
    const QString own =
        preview.header ? trimmed(withoutControls(preview.rows.front().value(qsizetype(column)))) : QString();
    if (field.isEmpty())
        return own.isEmpty() ? u"не используется"_s : own + u" → не используется"_s;
    // The names are compared in normalized form. A file header that matches the field shows the
    // field's name alone; a different header shows both, as "own → field"; with no header the
    // field stands by itself.
    return own.isEmpty() || normalizedName(own) == normalizedName(field) ? field : own + u" → "_s + field;
}

// Shows the first rows of `preview` under its columns' headings, the columns the import leaves out greyed;
// `count` says how many rows hold data. Both are hidden while there are no rows.
void showPreview(QTableWidget* table, QLabel* count, const ImportPreview& preview) {
    // Data rows leave out the header, so this count can be lower than rows.size(). Visibility
    // depends on the rows instead: a list holding nothing but a header still shows its headings,
    // with a count of 0.
    const qsizetype data = preview.dataRows();
    table->setVisible(!preview.rows.empty());
    count->setVisible(!preview.rows.empty());
    // clear() deletes the items and headings but keeps the table's dimensions, which is why an
    // empty preview also sets both counts to 0.
    table->clear();
    if (preview.rows.empty()) {
        table->setRowCount(0);
        table->setColumnCount(0);
        return;
    }
    // With 35 data rows the label says 35 and adds that the first 20 are shown; with 12 it says 12
    // and nothing more.
    const int shown = int(std::min<qsizetype>(data, kShownImportRows));
    count->setText(u"Строк с данными: "_s + QString::number(data) +
                   (data > shown ? u", показаны первые "_s + QString::number(shown) : QString()));
    table->setColumnCount(int(preview.columns.size()));
    table->setRowCount(shown);
    const QColor unused = scheme().outline;
    for (size_t c = 0; c < preview.columns.size(); ++c) {
        const bool used = preview.columns[c] != ImportField::none;
        auto* heading = new QTableWidgetItem(columnHeading(preview, c));
        if (!used) {
            heading->setForeground(unused);
            heading->setToolTip(u"Эту колонку импорт пропускает"_s);
        }
        table->setHorizontalHeaderItem(int(c), heading);
    }
    // A column the import leaves out and that holds nothing at all (a sheet's empty columns before a note far to
    // the right) is not shown.
    std::vector<bool> filled(preview.columns.size(), false);
    // Rows may be longer or shorter than the column list, so both bounds are checked. The header
    // row takes part too: a column with a heading but no data counts as filled and stays visible,
    // greyed.
    for (const QStringList& row : preview.rows)
        for (qsizetype c = 0; c < row.size() && size_t(c) < filled.size(); ++c)
            filled[size_t(c)] = filled[size_t(c)] || !row[c].isEmpty();
    // The flag is set for used columns as well, not just for those to hide, because the same table
    // is refilled and a column hidden for the previous sheet may be needed for this one.
    for (size_t c = 0; c < preview.columns.size(); ++c)
        table->setColumnHidden(int(c), preview.columns[c] == ImportField::none && !filled[c]);
    // Skips the header when reading cells. With a header, table row 0 comes from rows[1] and is
    // numbered 1, so the numbers at the side count data rows, not lines of the file.
    const size_t first = preview.header ? 1 : 0;
    for (int r = 0; r < shown; ++r) {
        const QStringList& row = preview.rows[first + size_t(r)];
        table->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(r + 1)));
        for (size_t c = 0; c < preview.columns.size(); ++c) {
            // A cell of several lines (Alt+Enter in the spreadsheet) is shown on one.
            auto* item = new QTableWidgetItem(withoutControls(row.value(qsizetype(c)).simplified()));
            if (preview.columns[c] == ImportField::none)
                item->setForeground(unused);
            table->setItem(r, int(c), item);
        }
    }
    table->resizeColumnsToContents();
    // One long cell would otherwise push the remaining columns out of view. Content of 400 pixels
    // is cut to 280, while a column of 90 keeps its width.
    for (int c = 0; c < table->columnCount(); ++c)
        table->setColumnWidth(c, std::min(table->columnWidth(c), 280));
}

} // namespace

// Builds the widgets from top to bottom, then the handlers that tie them together. The handlers
// capture `ctx` by reference, so it has to outlive the dialog. The dialog is opened before it is
// returned, and the outcome reaches the user through the handlers, not through the return value.
Dialog* showImportDialog(QWidget* screen, AppContext& ctx) {
    auto* dialog = new Dialog(screen, u"Импорт сотрудников"_s);
    dialog->setObjectName(u"importDialog"_s);
    auto* intro = makeLabel(u"Скопируйте строки из Excel и вставьте сюда. Или выберите файл: книгу Excel (.xlsx) "
                            u"или CSV."_s,
                            u"body"_s, dialog->panel());
    intro->setWordWrap(true);
    dialog->body()->addWidget(intro);

    auto* sampleBox = new QFrame(dialog->panel());
    sampleBox->setProperty("role", u"shaded"_s);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->setContentsMargins(12, 10, 12, 10);
    auto* sample = new QLabel(u"Колонки: ФИО; Должность; Требование; Дата; Периодичность\n"
                              u"Иванов Иван Иванович; Слесарь; Периодический медосмотр; 13.11.2025; 12\n"
                              u"Петрова Анна Сергеевна; Менеджер"_s,
                              sampleBox);
    sample->setObjectName(u"importSample"_s);
    sample->setFont(monospace());
    sample->setStyleSheet(u"background: transparent;"_s);
    sample->setWordWrap(true);
    sample->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sampleLayout->addWidget(sample);
    dialog->body()->addWidget(sampleBox);

    auto* field = new QPlainTextEdit(dialog->panel());
    field->setObjectName(u"importText"_s);
    field->setAccessibleName(u"Строки для импорта"_s);
    field->setPlaceholderText(u"Вставьте сюда строки из Excel (Ctrl+V)"_s);
    field->setFont(monospace());
    // Tab moves the focus on instead of typing a tab, so the keyboard can leave the field; tabs
    // inside pasted text still go in and part the columns.
    field->setTabChangesFocus(true);
    field->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The field grows between five and eight lines. With a line spacing of 20 and 18 for frame and
    // margins, that is 118 to 178 pixels.
    const int line = QFontMetrics(field->font()).lineSpacing();
    const int frame = 2 * field->frameWidth() + 2 * int(field->document()->documentMargin()) + 8;
    field->setMinimumHeight(5 * line + frame);
    field->setMaximumHeight(8 * line + frame);
    dialog->body()->addWidget(field);
    dialog->panel()->setProperty("widestPanel", 860);

    // A workbook with several sheets: which one to read.
    auto* sheetRow = new QWidget(dialog->panel());
    auto* sheetLayout = new QHBoxLayout(sheetRow);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(makeLabel(u"Лист"_s, u"body"_s, sheetRow));
    auto* sheetBox = new QComboBox(sheetRow);
    sheetBox->setObjectName(u"importSheet"_s);
    sheetBox->setAccessibleName(u"Лист книги"_s);
    sheetLayout->addWidget(sheetBox, 1);
    sheetRow->hide();
    dialog->body()->addWidget(sheetRow);

    // How the import reads the rows: the first ones under the fields their columns fill, and how many there are.
    auto* count = makeLabel(QString(), u"body"_s, dialog->panel());
    count->setObjectName(u"importCount"_s);
    count->hide();
    dialog->body()->addWidget(count);
    auto* table = new PreviewTable(dialog->panel());
    table->setObjectName(u"importPreview"_s);
    table->setAccessibleName(u"Как будут прочитаны строки"_s);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The table's fixed height is counted in this row height. A font 18 high gives rows of 28 and
    // 7 × 28 = 196 pixels before frame and scroll bar, one of the seven being for the headings.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 10);
    table->verticalHeader()->setHighlightSections(false);
    // Room for six rows; the rest scroll.
    table->setFixedHeight(7 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth() +
                          table->horizontalScrollBar()->sizeHint().height());
    table->hide();
    dialog->body()->addWidget(table);

    auto* status = makeLabel(QString(), u"small"_s, dialog->panel());
    status->setObjectName(u"importStatus"_s);
    status->setWordWrap(true);
    status->hide();
    dialog->body()->addWidget(status);

    QPushButton* cancel = dialog->addCancel();
    QPushButton* choose = dialog->addSecondary(u"Выбрать файл"_s, {}, false);
    choose->setIcon(fontIcon(u"folder_open"_s, scheme().primary, 18));
    choose->setObjectName(u"importChoose"_s);
    // The callback does no work and returns false. The import hangs on the clicked signal
    // connected further down, whose handler calls finish(true) itself once the rows are in, so a
    // failed import leaves the dialog open.
    QPushButton* run = dialog->addMain(u"Импортировать"_s, false, [] { return false; });
    run->setObjectName(u"importRun"_s);
    dialog->panel()->setFocusProxy(field);

    const auto setStatus = [status](const QString& text) {
        status->setText(text);
        status->setVisible(!text.isEmpty());
    };
    // Cancel is disabled along with the other two, so no second pick or import can be started from
    // these buttons while one is running. Each path that keeps the dialog open has to switch them
    // back on.
    const auto setBusy = [cancel, choose, run](bool busy) {
        for (QPushButton* b : {cancel, choose, run})
            b->setEnabled(!busy);
    };

    // The workbook being imported and the rows of its chosen sheet; none while the field holds a text.
    struct Workbook {
        QString fileName;
        std::shared_ptr<const XlsxReader> book;
        // Empty while `book` is set means the chosen sheet could not be read: the preview is then
        // hidden and the import refuses to start.
        std::optional<std::vector<QStringList>> rows;
    };
    // The handlers share this one object and change its contents, so a newly chosen file or sheet
    // is seen by the preview and the import alike.
    auto workbook = std::make_shared<Workbook>();
    const auto showSheet = [workbook, field, setStatus](int sheet) {
        // The old rows go before the new sheet is read. If reading throws, nothing of the previous
        // sheet is left to be previewed or imported under the new sheet's name.
        workbook->rows.reset();
        field->clear();
        try {
            workbook->rows = workbook->book->rows(sheet);
        } catch (const Error& e) {
            setStatus(u"Не удалось прочитать файл «"_s + workbook->fileName + u"»: "_s + e.message());
            return;
        }
        field->setPlainText(previewText(*workbook->rows));
        setStatus(u"Лист «"_s + workbook->book->sheets()[size_t(sheet)].name +
                  u"» прочитан, проверьте строки и нажмите «Импортировать»."_s);
    };

    // The table follows the field (or the workbook's sheet) once the typing pauses: a long list is split anew
    // each time.
    auto* refresh = new QTimer(dialog);
    refresh->setSingleShot(true);
    refresh->setInterval(150);
    // A workbook is previewed from its rows, not from the field, whose text is a simplified copy.
    // An unreadable sheet passes an empty preview, which hides the table and the count.
    QObject::connect(refresh, &QTimer::timeout, dialog, [workbook, field, table, count] {
        if (workbook->book)
            showPreview(table, count, workbook->rows ? previewImport(*workbook->rows) : ImportPreview{});
        else
            showPreview(table, count, previewImport(field->toPlainText()));
    });
    // start() on a running timer begins the wait again, so keystrokes 100 ms apart keep putting
    // the preview off until 150 ms pass without a change.
    QObject::connect(field, &QPlainTextEdit::textChanged, refresh, qOverload<>(&QTimer::start));
    // `activated` comes from the user's choice and not from setCurrentIndex, so filling the box in
    // code does not read a sheet; the file handler calls showSheet itself for the default one.
    QObject::connect(sheetBox, &QComboBox::activated, dialog, [workbook, showSheet](int index) {
        if (workbook->book)
            showSheet(index);
    });

    QPointer<Dialog> self(dialog);
    QObject::connect(choose, &QPushButton::clicked, dialog,
                     [self, field, sheetBox, sheetRow, workbook, showSheet, &ctx, setStatus, setBusy] {
                         setBusy(true);
                         setStatus(QString());
                         const std::optional<PickedImport> picked =
                             ctx.platform.picker ? _pickFile(*ctx.platform.picker) : std::optional<PickedImport>();
                         // The dialog may have been destroyed while the picker was open. The
                         // widgets captured here belong to it, so none is touched before this
                         // check.
                         if (!self)
                             return;
                         setBusy(false);
                         if (!picked)
                             return;
                         if (!picked->error.isEmpty()) {
                             // A file that cannot be read leaves the field as it was, and says why.
                             setStatus(picked->error);
                             return;
                         }
                         *workbook = Workbook{picked->fileName, picked->book, std::nullopt};
                         // The shared state was just replaced as a whole, so a text file also
                         // drops an earlier workbook and its rows. A workbook's field is read-only
                         // because the import reads the parsed rows, and edits made here would
                         // have no effect on it.
                         field->setReadOnly(bool(picked->book));
                         sheetBox->clear();
                         sheetRow->hide();
                         if (!picked->book) {
                             field->setPlainText(picked->text);
                             setStatus(u"Файл прочитан, проверьте строки и нажмите «Импортировать»."_s);
                             return;
                         }
                         // Hidden sheets are added too, just marked, because the position in the
                         // box is used as the sheet's index in the book; leaving one out would
                         // shift those after it.
                         for (const WorkbookSheet& sheet : picked->book->sheets())
                             sheetBox->addItem(sheet.hidden ? sheet.name + u" (скрытый)"_s : sheet.name);
                         sheetBox->setCurrentIndex(picked->book->defaultSheet());
                         sheetRow->setVisible(picked->book->sheets().size() > 1);
                         showSheet(picked->book->defaultSheet());
                     });

    QPointer<QWidget> anchor(screen);
    QObject::connect(run, &QPushButton::clicked, dialog, [self, field, workbook, &ctx, setStatus, setBusy, anchor] {
        const QString text = field->toPlainText();
        // A workbook whose sheet failed to read is stopped here. Without this check the import
        // would fall through to the field's text, which showSheet has emptied.
        if (workbook->book && !workbook->rows) {
            setStatus(u"Выберите лист, который можно прочитать, или другой файл."_s);
            return;
        }
        if (!workbook->book && trimmed(text).isEmpty()) {
            setStatus(u"Вставьте строки из Excel или выберите файл."_s);
            return;
        }
        setBusy(true);
        ImportResult result;
        try {
            // Rows are present for a workbook alone, so this picks the same source as the preview
            // does.
            result = workbook->rows ? importRows(ctx.store, *workbook->rows) : importCsv(ctx.store, text);
        } catch (const Error& e) {
            // The dialog stays open with its contents after a failure, so the user can correct the
            // rows or try again.
            if (self) {
                setBusy(false);
                showToast(self, u"Не удалось импортировать: "_s + e.message());
            }
            return;
        }
        // The dialog may have been destroyed or finished by the time the import returns; in that
        // case no result is shown.
        if (!self || self->isFinished())
            return;
        // The result opens over the original screen, not over this dialog, which is finishing;
        // `anchor` guards against that screen being gone as well.
        self->finish(true);
        if (anchor)
            _showResult(anchor, result.summary(), result.problems);
    });

    dialog->open();
    return dialog;
}

// With no problem rows the dialog holds the summary alone. Otherwise the heading gives the full
// number of problems, while the list below it stops at kShownProblems: 35 problems are announced
// as 35 and 20 are listed.
Dialog* _showResult(QWidget* screen, const QString& summary, const QStringList& problems) {
    auto* dialog = new Dialog(screen, u"Импорт завершён"_s);
    dialog->setObjectName(u"importResult"_s);
    auto* text = dialog->addText(summary);
    text->setObjectName(u"importSummary"_s);
    if (!problems.isEmpty()) {
        auto* heading = makeLabel(u"Проблемные строки (%1):"_s.arg(problems.size()), u"body"_s, dialog->panel());
        heading->setObjectName(u"importProblemsHeading"_s);
        heading->setStyleSheet(u"font-weight: 600;"_s);
        dialog->body()->addWidget(heading);
        auto* scroll = new QScrollArea(dialog->panel());
        scroll->setObjectName(u"importProblems"_s);
        scroll->setAccessibleName(u"Проблемные строки"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QLabel(QStringList(problems.mid(0, kShownProblems)).join(u'\n'));
        list->setObjectName(u"importProblemList"_s);
        list->setProperty("role", u"small"_s);
        list->setWordWrap(true);
        list->setTextInteractionFlags(Qt::TextSelectableByMouse);
        list->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // The list was created without a parent; setWidget hands it to the scroll area, which
        // deletes it.
        scroll->setWidget(list);
        scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        scroll->setMaximumHeight(180);
        const int lines = int(std::min<qsizetype>(problems.size(), kShownProblems));
        // A short list gets just the height it needs: 3 problems at a line spacing of 16 take 3 ×
        // 16 + 8 = 56 pixels, while 20 would take 328 and are held to 180. A problem that wraps is
        // counted as one line here, and the scrolling covers the rest.
        scroll->setMinimumHeight(std::min(180, lines * list->fontMetrics().lineSpacing() + 8));
        dialog->body()->addWidget(scroll);
    }
    dialog->addMain(u"Понятно"_s);
    dialog->open();
    return dialog;
}

} // namespace tolvik
