/*
 * Shows one requirement of an employee in a bottom sheet, for adding, editing or reading, together
 * with its scans and its change history. The kind, date and period live in members that the
 * fields' handlers update, and _redraw derives the due line, the documents and the history from
 * them; title and note are read from their fields on saving. A null m_item means a new
 * requirement, which has no scans or history until it is stored. Edits of the fields wait for
 * _save, whereas attaching or removing a scan writes to the store at once. After a write that
 * leaves the sheet open, m_item and m_files are taken again from the store.
 */
#include "ui/pages/item_sheet.h"

#include "store/attachments.h"
#include "domain/errors.h"
#include "store/store.h"
#include "domain/text.h"
#include "ui/app_context.h"
#include "ui/pages/rules_page.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/card.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

// Months, with 0 for a requirement that does not expire. They must stay in ascending order:
// _showPeriod looks for the place of an unlisted period by walking up the list.
constexpr int kPeriods[] = {0, 1, 3, 6, 12, 24, 36, 60};
constexpr int kHistoryShown = 10;

// Puts a caption above a control and returns the box holding both; the layout makes the box the
// control's parent. The caption also becomes the control's accessible name, so a screen reader
// announces what is seen.
QWidget* field(const QString& label, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* caption = makeLabel(label, u"fieldLabel"_s, box);
    caption->setBuddy(control);
    layout->addWidget(caption);
    layout->addWidget(control);
    control->setAccessibleName(label);
    return box;
}

// Whether the scans are kept on the server (the folder here only a copy of them).
bool scansOnServer(const AppStore& store) {
    // Without a record file the scans count as kept on this computer. The answer sets the wording
    // of the delete question and the way _addFiles cleans up after a failure.
    const RecordFile* file = store.recordFile();
    return file && file->keepsFiles();
}

} // namespace

QString fileIconFor(const QString& name) {
    // Lower-casing first lets "Скан.PDF" match ".pdf". The endings include the dot, so a name such
    // as "reportpdf" gets the general file icon.
    const QString lower = lowerCased(name);
    const auto endsWith = [&](std::initializer_list<const char16_t*> endings) {
        for (const char16_t* e : endings)
            if (lower.endsWith(QStringView(e)))
                return true;
        return false;
    };
    if (endsWith({u".pdf"}))
        return u"picture_as_pdf"_s;
    if (endsWith({u".jpg", u".jpeg", u".png", u".heic"}))
        return u"image"_s;
    if (endsWith({u".doc", u".docx", u".rtf", u".odt"}))
        return u"description"_s;
    if (endsWith({u".xls", u".xlsx"}))
        return u"table_chart"_s;
    return u"insert_drive_file"_s;
}

// A period below 1 means there is no next date. Otherwise the date moves on by whole months:
// passed on 13.11.2025 with a period of 12, it is due on 13.11.2026, which reads as 3 days left on
// 10.11.2026 and as 2 days overdue on 15.11.2026. The due day itself still counts as in time, with
// 0 days left.
QString nextDueText(const DateTime& passedAt, int periodMonths, const DateTime& now) {
    if (periodMonths < 1)
        return u"Срок не истекает: требование разовое."_s;
    const DateTime due = addMonths(passedAt, periodMonths);
    const int d = daysBetween(now, due);
    const QString head = u"Следующий срок: "_s + formatDate(due);
    return d < 0 ? head + u" — просрочено на %1 дн."_s.arg(-d) : head + u" — через %1 дн."_s.arg(d);
}

// The content goes into the sheet before it opens, and the sheet takes over the content's
// accessible name, so it is announced by the same heading that it shows.
BottomSheet* showItemSheet(QWidget* anchor, AppContext& context, const QString& employeeId, ItemPtr item) {
    auto* sheet = new BottomSheet(anchor);
    auto* content = new ItemSheet(context, sheet, item ? item->employeeId : employeeId, std::move(item));
    sheet->content()->addWidget(content);
    sheet->setAccessibleName(content->accessibleName());
    sheet->open();
    return sheet;
}

// Sets the edited values first, from the stored requirement or from the first preset, because the
// fields are filled from them. The fields are then built from top to bottom, and the first _redraw
// waits until the due line, the documents layout and the history holder exist. `sheet` provides
// the parent panel and is kept so that saving or deleting can close it.
ItemSheet::ItemSheet(AppContext& context, BottomSheet* sheet, const QString& employeeId, ItemPtr item)
    : QWidget(sheet->panel())
    , m_ctx(context)
    , m_sheet(sheet)
    , m_employeeId(employeeId)
    , m_item(std::move(item)) {
    setObjectName(u"itemSheet"_s);
    const bool isNew = !m_item;
    const Preset& first = presets().front();
    m_kind = isNew ? first.kind : m_item->kind;
    m_passedAt = isNew ? m_ctx.store.now() : m_item->passedAt;
    // A new requirement starts with the period for its kind as of today, with the organisation's
    // own periods taken into account; a stored one keeps the period it was saved with, even if the
    // catalogue now says otherwise.
    m_period =
        isNew ? periodFor(m_kind, m_ctx.store.now().date(), m_ctx.store.organisation().periods) : m_item->periodMonths;
    if (!isNew)
        m_files = m_item->files;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    const QString heading = isNew ? u"Новое требование"_s : u"Требование"_s;
    setAccessibleName(heading);
    auto* title = makeLabel(heading, u"title"_s, this);
    title->setObjectName(u"sheetHeading"_s);
    layout->addWidget(title);

    m_kindField = new QComboBox(this);
    m_kindField->setObjectName(u"kindField"_s);
    // The order matters: _kindChosen uses the position in this box as an index into presets(). A
    // stored kind that is not among the presets leaves the box without a selection, and m_kind
    // keeps it for saving.
    for (const Preset& p : presets())
        m_kindField->addItem(p.title, p.kind);
    m_kindField->setCurrentIndex(m_kindField->findData(m_kind));
    connect(m_kindField, &QComboBox::activated, this, &ItemSheet::_kindChosen);
    layout->addWidget(field(u"Тип требования"_s, m_kindField, this));

    m_titleField = new QLineEdit(isNew ? first.title : m_item->title, this);
    m_titleField->setObjectName(u"titleField"_s);
    layout->addWidget(field(u"Название в списке"_s, m_titleField, this));

    auto* dateAndPeriod = new QHBoxLayout;
    dateAndPeriod->setSpacing(12);
    m_dateField = new DateField(u"Дата прохождения"_s, m_passedAt.date(), this);
    connect(m_dateField, &DateField::dateChanged, this, [this](QDate date) {
        m_passedAt = DateTime::fromDate(date);
        _redraw();
    });
    dateAndPeriod->addWidget(m_dateField, 1, Qt::AlignTop);

    m_periodField = new QComboBox(this);
    m_periodField->setObjectName(u"periodField"_s);
    // The months travel as item data, so the handler does not depend on positions, which shift
    // when _showPeriod inserts an extra entry.
    for (const int months : kPeriods)
        m_periodField->addItem(months == 0 ? u"Бессрочно"_s : periodLabel(months), months);
    _showPeriod();
    connect(m_periodField, &QComboBox::activated, this, [this](int index) {
        m_period = m_periodField->itemData(index).toInt();
        _redraw();
    });
    dateAndPeriod->addWidget(field(u"Периодичность"_s, m_periodField, this), 1, Qt::AlignTop);
    layout->addLayout(dateAndPeriod);

    // What the kind's period rests on, from the catalogue in force today, and the way to the whole catalogue.
    m_basisRow = new QWidget(this);
    auto* basisLayout = new QHBoxLayout(m_basisRow);
    basisLayout->setContentsMargins(0, 0, 0, 0);
    basisLayout->setSpacing(8);
    m_basis = makeLabel(QString(), u"small"_s, m_basisRow);
    m_basis->setObjectName(u"basisLine"_s);
    m_basis->setWordWrap(true);
    basisLayout->addWidget(m_basis, 1);
    auto* why = makeButton(u"Почему такой срок?"_s, u"text"_s, QString(), m_basisRow);
    why->setObjectName(u"whyPeriod"_s);
    // m_kind is read at the click, so the rules open for the kind chosen by then, not for the one
    // the sheet started with.
    connect(why, &QPushButton::clicked, this, [this] { showRulesSheet(this, m_ctx, m_kind); });
    basisLayout->addWidget(why, 0, Qt::AlignTop);
    layout->addWidget(m_basisRow);
    _showBasis();

    m_noteField = new QPlainTextEdit(isNew ? QString() : m_item->note, this);
    m_noteField->setObjectName(u"noteField"_s);
    m_noteField->setPlaceholderText(u"Например: клиника на Ленина, договор № 7"_s);
    m_noteField->setTabChangesFocus(true);
    m_noteField->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_noteField->setFrameShape(QFrame::NoFrame);
    connect(m_noteField, &QPlainTextEdit::textChanged, this, &ItemSheet::_fitNote);
    layout->addWidget(field(u"Заметка (необязательно)"_s, m_noteField, this));

    // Documents
    auto* docsHeader = new QHBoxLayout;
    docsHeader->addWidget(makeLabel(u"Документы"_s, u"titleMedium"_s, this));
    docsHeader->addStretch();
    // Attaching writes the requirement with its new file list, so it is offered once the
    // requirement is in the store.
    if (!isNew) {
        auto* attach = makeButton(u"Прикрепить"_s, u"text"_s, u"attach_file"_s, this);
        attach->setObjectName(u"attachButton"_s);
        connect(attach, &QPushButton::clicked, this, &ItemSheet::_addFiles);
        docsHeader->addWidget(attach);
        forEditors(m_ctx, {attach}); // a role that may only read opens the scans but neither adds nor removes them
    }
    layout->addSpacing(4);
    layout->addLayout(docsHeader);
    m_documents = new QVBoxLayout;
    m_documents->setSpacing(6);
    layout->addLayout(m_documents);

    m_historyHolder = new QWidget(this);
    auto* historyLayout = new QVBoxLayout(m_historyHolder);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_historyHolder);

    auto* dueBox = new QFrame(this);
    dueBox->setProperty("role", u"primaryBox"_s);
    auto* dueLayout = new QHBoxLayout(dueBox);
    dueLayout->setContentsMargins(16, 14, 16, 14);
    dueLayout->setSpacing(12);
    dueLayout->addWidget(makeIconLabel(u"event_repeat"_s, 24, scheme().onPrimaryContainer, dueBox));
    m_nextDue = new QLabel(dueBox);
    m_nextDue->setObjectName(u"nextDue"_s);
    m_nextDue->setWordWrap(true);
    m_nextDue->setStyleSheet(
        u"color: %1; font-weight: 500; background: transparent;"_s.arg(scheme().onPrimaryContainer.name()));
    dueLayout->addWidget(m_nextDue, 1);
    layout->addWidget(dueBox);

    auto* save = makeButton(isNew ? u"Добавить"_s : u"Сохранить"_s, u"filled"_s, QString(), this);
    save->setObjectName(u"saveButton"_s);
    save->setMinimumHeight(44);
    save->setToolTip(save->text() + u" (Ctrl+S)"_s);
    connect(save, &QPushButton::clicked, this, &ItemSheet::_save);
    layout->addWidget(save);
    // Enter and Ctrl+S press the button instead of calling _save directly, so neither does
    // anything while the button is disabled. The shortcut belongs to the sheet and works while the
    // focus is inside it. For a role that may not edit, neither is set up.
    if (forEditors(m_ctx, {save})) {
        sheet->setEnterAction([save] { save->click(); });
        auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), sheet);
        saveKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(saveKey, &QShortcut::activated, save, &QPushButton::click);
    } else {
        // A role that may only look reads the requirement as it is.
        for (QWidget* field : std::initializer_list<QWidget*>{m_kindField, m_titleField, m_dateField, m_periodField})
            field->setEnabled(false);
        m_noteField->setReadOnly(true);
    }

    if (!isNew) {
        auto* remove = makeButton(u"Удалить требование"_s, u"textDanger"_s, u"delete"_s, this);
        remove->setObjectName(u"deleteButton"_s);
        connect(remove, &QPushButton::clicked, this, &ItemSheet::_delete);
        layout->addWidget(remove, 0, Qt::AlignHCenter);
        forEditors(m_ctx, {remove});
    }

    // The note's text was set in its constructor, before textChanged was connected, so its height
    // has to be fitted once by hand.
    _fitNote();
    _redraw();
    if (!isNew)
        _loadSizes();
}

void ItemSheet::_fitNote() {
    // One line high, growing with the text to three lines, then scrolling.
    const QFontMetrics fm(m_noteField->font());
    int lines = 0;
    // Counts the lines as wrapped, not the paragraphs: two paragraphs of which the first wraps
    // once make 3. A block that is not laid out yet can report 0 lines and is counted as 1.
    for (QTextBlock b = m_noteField->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 3);
    m_noteField->setFixedHeight(lines * fm.lineSpacing() + 2 * int(m_noteField->document()->documentMargin()) + 24);
}

// Called after a change of date, period, kind or files. The documents and the history are rebuilt
// from scratch, so pointers to their rows must not be kept across this call.
void ItemSheet::_redraw() {
    m_nextDue->setText(nextDueText(m_passedAt, m_period, m_ctx.store.now()));
    _redrawDocuments();
    _redrawHistory();
}

// Draws from m_files and m_sizes. For a new requirement or an empty list a single hint takes the
// place of the rows.
void ItemSheet::_redrawDocuments() {
    clearLayout(m_documents);
    const auto note = [this](const QString& text) {
        auto* label = makeLabel(text, u"hint"_s, this);
        label->setObjectName(u"documentsNote"_s);
        label->setWordWrap(true);
        m_documents->addWidget(label);
    };
    if (!m_item) {
        note(u"Сканы можно прикрепить после сохранения требования."_s);
        return;
    }
    if (m_files.isEmpty()) {
        note(u"Сканов пока нет: заключение медосмотра, удостоверение, протокол."_s);
        return;
    }
    for (const QString& name : m_files) {
        auto* row = new ClickableCard(this);
        row->setObjectName(u"fileRow"_s);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(14, 8, 6, 8);
        rowLayout->setSpacing(12);
        auto* icon = makeIconLabel(fileIconFor(name), 28, scheme().primary, row);
        icon->setObjectName(u"fileIcon"_s);
        icon->setProperty("icon", fileIconFor(name));
        rowLayout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* nameLabel = new ElidedLabel(name, row);
        nameLabel->setObjectName(u"fileName"_s);
        nameLabel->setStyleSheet(u"background: transparent;"_s);
        // A size that _loadSizes has not delivered yet counts as 0 here; the rows are drawn again
        // when the sizes arrive.
        const QString size = Attachments::sizeLabel(m_sizes.value(name, 0));
        auto* sizeLabel = makeLabel(size, u"small"_s, row);
        sizeLabel->setObjectName(u"fileSize"_s);
        sizeLabel->setStyleSheet(u"background: transparent;"_s);
        // Holds one line of height even when the size text is empty, so the row does not jump when
        // the size is filled in.
        sizeLabel->setMinimumHeight(sizeLabel->fontMetrics().height());
        texts->addWidget(nameLabel);
        texts->addWidget(sizeLabel);
        rowLayout->addLayout(texts, 1);
        auto* remove = makeIconButton(u"close"_s, u"Удалить"_s, row);
        remove->setObjectName(u"fileRemove"_s);
        rowLayout->addWidget(remove);
        row->setAccessibleName(size.isEmpty() ? name : name + u", "_s + size);
        // The name is captured by value because the handlers outlive the loop, and a file is known
        // by its name, not by its position in the list.
        connect(row, &ClickableCard::clicked, this, [this, name] { _openFile(name); });
        connect(remove, &QToolButton::clicked, this, [this, name] { _removeFile(name); });
        forEditors(m_ctx, {remove});
        m_documents->addWidget(row);
    }
}

// Reads the changes from the store on each redraw. With no requirement or no changes the holder
// stays empty, without a heading.
void ItemSheet::_redrawHistory() {
    clearLayout(m_historyHolder->layout());
    if (!m_item)
        return;
    const std::vector<ChangeRecord> changes = m_ctx.store.changesFor(m_item->id);
    if (changes.empty())
        return;
    auto* section =
        new CollapsibleSection(u"История изменений"_s, u"записей: %1"_s.arg(changes.size()), m_historyHolder);
    section->setObjectName(u"historySection"_s);
    // The section's caption gives the full number of records, while at most kHistoryShown rows are
    // built: 14 changes are announced as 14 and 10 are listed.
    const int shown = std::min(int(changes.size()), kHistoryShown);
    for (int i = 0; i < shown; ++i) {
        const ChangeRecord& c = changes[size_t(i)];
        auto* row = new QWidget(section);
        row->setObjectName(u"historyRow"_s);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto* at = makeLabel(formatDateTime(c.at), u"small"_s, row);
        // The width is measured from a sample date and time, so the texts beside them start at the
        // same place in all rows.
        at->setFixedWidth(at->fontMetrics().horizontalAdvance(u"00.00.0000 00:00"_s) + 6);
        at->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* text = new QLabel(c.text, row);
        text->setWordWrap(true);
        rowLayout->addWidget(at, 0, Qt::AlignTop);
        rowLayout->addWidget(text, 1);
        section->content()->addWidget(row);
    }
    m_historyHolder->layout()->addWidget(section);
}

// Choosing a kind replaces the period with the one for that kind, even if the user had set
// another. The title follows the preset in a new requirement alone; a stored one may carry a name
// of its own, which is left as it is.
void ItemSheet::_kindChosen(int index) {
    if (index < 0 || index >= int(presets().size()))
        return;
    const Preset& preset = presets()[size_t(index)];
    m_kind = preset.kind;
    m_period = periodFor(m_kind, m_ctx.store.now().date(), m_ctx.store.organisation().periods);
    _showPeriod();
    _showBasis();
    if (!m_item)
        m_titleField->setText(preset.title);
    _redraw();
}

// Selects m_period in the box and adds it if it is not among the usual ones. A period of 18 passes
// 0, 1, 3, 6 and 12 and is inserted at index 5, before 24. Without this, a requirement saved with
// an unusual period would show none. The added entry stays in the box for as long as the sheet
// lives.
void ItemSheet::_showPeriod() {
    int index = m_periodField->findData(m_period);
    if (index < 0) {
        index = 0;
        while (index < m_periodField->count() && m_periodField->itemData(index).toInt() < m_period)
            ++index;
        m_periodField->insertItem(index, periodLabel(m_period), m_period);
    }
    m_periodField->setCurrentIndex(index);
}

// A custom kind, or one with no rule in force today, has no basis to show, so the whole row is
// hidden along with its button.
void ItemSheet::_showBasis() {
    const RuleEntry* rule = m_kind == u"custom" ? nullptr : ruleFor(m_kind, m_ctx.store.now().date());
    m_basisRow->setVisible(rule);
    if (!rule)
        return;
    QString text = u"Основание: "_s + basisText(*rule);
    const OrgPeriods& periods = m_ctx.store.organisation().periods;
    // The organisation's own period comes first when it has one, followed by what the catalogue
    // says, so the user sees both where they differ.
    if (periods.contains(m_kind))
        text = ruleOrgPeriodText(periods.value(m_kind)) + u"; по справочнику: "_s + periodLabel(rule->months) +
               u", основание: "_s + basisText(*rule);
    m_basis->setText(text);
    m_basis->setAccessibleName(text);
}

// Collects the fields into a copy and writes that, so m_item stays as it was until the store has
// answered. The sheet closes after a successful write and otherwise stays open with what was
// typed.
void ItemSheet::_save() {
    // A typed date that is no date is not saved as the last good one behind the user's back.
    if (!m_dateField->check()) {
        m_dateField->edit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    QString title = trimmed(m_titleField->text());
    // A name left blank or made of spaces falls back to the title of the chosen kind, so the list
    // does not get a nameless entry.
    if (title.isEmpty())
        title = presetByKind(m_kind).title;
    const QString note = trimmed(m_noteField->toPlainText());
    // The store compares the edit with the record it holds and logs what changed.
    ControlItem item = m_item ? *m_item : ControlItem{};
    // The id and the employee are set for a new requirement alone. An edited one starts as a copy
    // of the stored record and keeps them, together with its file list, which this method does not
    // change.
    if (!m_item) {
        item.id = newId();
        item.employeeId = m_employeeId;
    }
    item.kind = m_kind;
    item.title = title;
    item.passedAt = m_passedAt;
    item.periodMonths = m_period;
    item.note = note;
    const bool ok = guarded(this, u"Не удалось сохранить: "_s, [&] { m_ctx.store.saveItem(item); });
    if (m_item) // a failed save keeps the edit in the store, as shown
        if (const ItemPtr stored = m_ctx.store.item(m_item->id))
            m_item = stored;
    if (ok && m_sheet)
        m_sheet->finish(true);
}

// The scans are kept until the purge because the undo offered next has to bring the requirement
// back with them. The undo is offered before the sheet is finished, while this widget can still
// serve as its anchor.
void ItemSheet::_delete() {
    Deletion deletion;
    const bool ok =
        guarded(this, u"Не удалось удалить: "_s, [this, &deletion] { deletion = m_ctx.store.deleteItem(m_item->id, AppStore::AttachedFiles::keepUntilPurge); });
    if (!ok)
        return;
    offerUndo(this, m_ctx.store, std::move(deletion), u"Требование удалено"_s);
    if (m_sheet)
        m_sheet->finish(true);
}

void ItemSheet::_addFiles() {
    if (!m_item || !m_ctx.platform.picker)
        return;
    // The sheet may be gone when the picker returns. The store reference and the edited copy are
    // therefore locals, and the members are used again only after `self` has been checked.
    QPointer<ItemSheet> self(this);
    AppStore& store = m_ctx.store;
    ControlItem edited = *m_item;
    const qsizetype before = edited.files.size();
    const bool keeps = scansOnServer(store);
    try {
        // The new names are added to the file list of `edited`, not to m_item, so nothing on the
        // sheet changes until the store has the result. Choosing no file ends here, with nothing
        // written.
        const QStringList added = Attachments::add(store, edited, *m_ctx.platform.picker);
        if (added.isEmpty())
            return;
        try {
            store.saveItem(edited);
        } catch (const Error&) {
            // A store that keeps the files took them whole; the requirement that lists them did not go with them, so
            // they go again (the store holds what the server holds after a failed write).
            if (keeps)
                for (const QString& name : added)
                    try {
                        Attachments::remove(store, edited, name);
                    } catch (const Error&) {
                    }
            // Passes the error on to the outer handler, which refreshes the sheet and shows the
            // message for this failure and for one in the copying itself.
            throw;
        }
    } catch (const Error& e) {
        // Files copied before the failure are listed in the requirement; write them now rather than leave
        // copies on disk that only a later save would record.
        if (!keeps && edited.files.size() > before) {
            // If there were 2 files and one more was copied before the next failed, the list holds
            // 3 against 2 and is written. This save may fail too; its error is dropped so that the
            // message below tells of the first one.
            try {
                store.saveItem(edited);
            } catch (const Error&) {
            }
        }
        if (self) {
            // After a failure the screen follows what the store now holds, not what was attempted.
            // If the requirement is no longer there, the copy already in m_item is kept.
            if (const ItemPtr stored = store.item(edited.id))
                m_item = stored;
            m_files = m_item->files;
            _redraw();
            showToast(this, u"Не удалось прикрепить файл: "_s + e.message());
        }
        return;
    }
    if (!self)
        return;
    if (const ItemPtr stored = store.item(edited.id))
        m_item = stored;
    m_files = m_item->files;
    _redraw();
    // Comes after the redraw: the new rows appear at once, and their sizes are filled in on a
    // later turn of the event loop.
    _loadSizes();
}

void ItemSheet::_openFile(const QString& name) {
    if (!m_item || !m_ctx.platform.launcher)
        return;
    try {
        Attachments::open(m_ctx.store, *m_item, name, *m_ctx.platform.launcher);
    } catch (const Error& e) {
        showToast(this, u"Не удалось открыть «"_s + name + u"»: "_s + e.message());
    }
}

// Works in two steps. After the confirmation the name is taken off the requirement's list and
// saved; the file itself goes later, through dropFile, unless the user takes the deletion back.
// The handlers may run after the sheet is closed, so they hold guarded pointers and copies of the
// id and the name instead of relying on `this`.
void ItemSheet::_removeFile(const QString& name) {
    QPointer<ItemSheet> self(this);
    confirm(this, u"Удалить документ?"_s,
            u"«"_s + name +
                (scansOnServer(m_ctx.store) ? u"» будет удалён с сервера вместе с записью."_s
                                            : u"» будет удалён с компьютера вместе с записью."_s),
            u"Удалить"_s, false, [self, name] {
                if (!self)
                    return;
                // The file itself stays until the message offering to take the deletion back is gone.
                AppStore& store = self->m_ctx.store;
                // The record is read afresh because it may have changed while the question was
                // open. Editing the older m_item would write back outdated values. If the
                // requirement or the name is already gone, there is nothing to do.
                const ItemPtr current = store.item(self->m_item->id);
                if (!current)
                    return;
                const QString id = current->id;
                // The position is kept so that an undo can put the name back where it was.
                const qsizetype place = current->files.indexOf(name);
                if (place < 0)
                    return;
                ControlItem edited = *current;
                edited.files.removeAt(place);
                if (!guarded(self, u"Не удалось сохранить: "_s, [&] { store.saveItem(edited); })) {
                    // The store keeps a change it could not write; the file is still listed on screen, so it is
                    // listed in memory again too.
                    try {
                        store.saveItem(*current);
                    } catch (const Error&) {
                    }
                    return;
                }
                self->m_item = store.item(id);
                self->m_files = self->m_item->files;
                self->m_sizes.remove(name);
                self->_redraw();
                // The message can outlast the sheet, so the undo and the final removal hold the
                // store through a pointer of their own and treat the sheet as optional.
                QPointer<AppStore> guard(&store);
                QPointer<ItemSheet> sheet(self);
                const auto dropFile = [guard, id, name] {
                    if (!guard)
                        return;
                    // A name that is listed again, after an undo or because a file of that name
                    // was attached anew, means the file is in use and has to stay.
                    if (const ItemPtr now = guard->item(id); now && now->files.contains(name))
                        return;
                    // The requirement may have been deleted in the meantime, so the removal does
                    // not depend on it: an item carrying just the id and this one name is passed
                    // instead.
                    ControlItem holder;
                    holder.id = id;
                    holder.files = QStringList{name};
                    try {
                        Attachments::remove(*guard, holder, name);
                    } catch (const Error&) {
                        // A file left in the requirement's folder is harmless.
                    }
                };
                showToast(
                    self, u"Документ «"_s + name + u"» удалён"_s, u"Отменить"_s,
                    [guard, sheet, id, name, place, dropFile] {
                        if (!guard)
                            return;
                        const ItemPtr now = guard->item(id);
                        // If the requirement is gone there is nothing to restore the name to, and
                        // if the name is already listed, adding it would make a duplicate.
                        if (!now || now->files.contains(name))
                            return;
                        ControlItem back = *now;
                        // The list may have become shorter since. Removing "b" from a, b, c
                        // remembers place 1, and the undo puts it back between a and c; a
                        // remembered place 2 with one file left is cut to 1 and the name goes to
                        // the end.
                        back.files.insert(std::min(place, back.files.size()), name);
                        QWidget* anchor = sheet ? static_cast<QWidget*>(sheet) : nullptr;
                        bool ok = true;
                        try {
                            guard->saveItem(back);
                        } catch (const Error& e) {
                            ok = false;
                            try {
                                guard->saveItem(*now); // as before the undo, in memory too
                            } catch (const Error&) {
                            }
                            if (anchor)
                                showToast(anchor, u"Не удалось отменить удаление: "_s + e.message());
                            // The undo has failed and its offer is used up, so the removal is
                            // completed here; dropFile still leaves the file alone if the store
                            // lists it.
                            dropFile();
                        }
                        if (ok && sheet) {
                            sheet->m_item = guard->item(id);
                            sheet->m_files = sheet->m_item->files;
                            sheet->_loadSizes();
                            sheet->_redraw();
                        }
                    },
                    dropFile);
            });
}

void ItemSheet::_loadSizes() {
    // Sizes arrive after the sheet is drawn, so opening a requirement with many scans stays immediate.
    QPointer<ItemSheet> self(this);
    // The zero delay puts the work after the current event. Since it is tied to this widget, it is
    // dropped if the sheet is destroyed first, and m_files is read when it runs, so later changes
    // to the list are included.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_item)
            return;
        QHash<QString, qint64> sizes;
        for (const QString& name : self->m_files)
            sizes.insert(name, Attachments::sizeOf(self->m_ctx.store, *self->m_item, name));
        // The results are merged into m_sizes, so sizes already known for other names are kept;
        // _removeFile takes out the one it deletes.
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            self->m_sizes.insert(it.key(), it.value());
        // Just the documents depend on the sizes, so the due line and the history, which would
        // query the store again, are left as they are.
        self->_redrawDocuments();
    });
}

} // namespace tolvik
