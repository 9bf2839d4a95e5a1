#include "ui/pages/ppe_person.h"

#include "domain/text.h"
#include "store/store.h"
#include "ui/outputs.h"
#include "ui/pages/ppe_common.h"
#include "ui/pages/ppe_issue_dialog.h"
#include "ui/pages/ppe_norm_editor.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

enum LineColumn { kLineItem, kLineNorm, kLineSize, kLineState, kLineColumns };
enum HistoryColumn { kDate, kItem, kSize, kQuantity, kHeld, kDetails, kHistoryColumns };
enum Role { kRecordRole = Qt::UserRole + 1, kIsIssueRole };

QString issueDetails(const PpeIssue& i) {
    QStringList parts;
    if (!i.model.isEmpty())
        parts << i.model;
    if (!i.certificate.isEmpty())
        parts << u"серт. "_s + i.certificate;
    if (!i.markings.isEmpty())
        parts << u"маркировка "_s + i.markings.join(u", "_s);
    if (!i.documentNumber.isEmpty())
        parts << u"док. № "_s + i.documentNumber +
                     (i.documentDate ? u" от "_s + formatDate(*i.documentDate) : QString());
    if (!i.issuedBy.isEmpty())
        parts << u"выдал "_s + i.issuedBy;
    return parts.join(u" · "_s);
}

QString returnDetails(const PpeReturn& r) {
    QStringList parts{r.reason.isEmpty() ? u"возврат"_s : r.reason};
    if (!r.receivedBy.isEmpty())
        parts << u"принял "_s + r.receivedBy;
    if (!r.documentNumber.isEmpty())
        parts << u"док. № "_s + r.documentNumber +
                     (r.documentDate ? u" от "_s + formatDate(*r.documentDate) : QString());
    return parts.join(u" · "_s);
}

QTableWidget* makeTable(int columns, const QStringList& headers, const QString& name, const QString& accessible,
                        QWidget* parent) {
    auto* table = new QTableWidget(0, columns, parent);
    setUpPpeTable(table, name, accessible);
    table->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < columns - 1; ++c)
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    return table;
}

} // namespace

PpePersonSection::PpePersonSection(AppContext& context, const QString& employeeId, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context)
    , m_id(employeeId) {
    setObjectName(u"ppeSection"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 16, 0, 0);
    root->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->addWidget(makeLabel(u"СИЗ"_s, u"titleMedium"_s, this));
    head->addStretch();
    auto* card = makeButton(u"Личная карточка (PDF)"_s, u"outlined"_s, u"badge"_s, this);
    card->setObjectName(u"ppeCardButton"_s);
    card->setToolTip(u"Личная карточка учёта выдачи СИЗ"_s);
    connect(card, &QPushButton::clicked, this, [this] {
        if (const EmployeePtr e = m_ctx.store.employee(m_id))
            exportPpeCard(this, m_ctx, *e);
    });
    head->addWidget(card);
    auto* issue = makeButton(u"Выдать…"_s, u"tonal"_s, u"checkroom"_s, this);
    issue->setObjectName(u"ppeIssueButton"_s);
    connect(issue, &QPushButton::clicked, this, &PpePersonSection::_issue);
    head->addWidget(issue);
    root->addLayout(head);

    auto* sizesRow = new QHBoxLayout;
    m_sizes = makeLabel(QString(), u"hint"_s, this);
    m_sizes->setObjectName(u"ppeSizes"_s);
    m_sizes->setWordWrap(true);
    sizesRow->addWidget(m_sizes, 1);
    auto* editSizes = makeButton(u"Изменить размеры"_s, u"text"_s, u"straighten"_s, this);
    editSizes->setObjectName(u"ppeEditSizes"_s);
    connect(editSizes, &QPushButton::clicked, this, &PpePersonSection::sizesEditRequested);
    sizesRow->addWidget(editSizes, 0, Qt::AlignTop);
    root->addLayout(sizesRow);
    forEditors(m_ctx, {issue, editSizes});

    m_norm = makeLabel(QString(), u"body"_s, this);
    m_norm->setObjectName(u"ppeNormLine"_s);
    m_norm->setWordWrap(true);
    root->addWidget(m_norm);
    m_lines = makeTable(kLineColumns, {u"СИЗ"_s, u"Норма"_s, u"Размер"_s, u"Состояние"_s}, u"ppeDueLines"_s,
                        u"Положено по норме"_s, this);
    m_lines->horizontalHeader()->setSectionResizeMode(kLineItem, QHeaderView::Stretch);
    m_lines->horizontalHeader()->setSectionResizeMode(kLineState, QHeaderView::ResizeToContents);
    m_lines->horizontalHeader()->setStretchLastSection(false);
    root->addWidget(m_lines);

    root->addSpacing(4);
    root->addWidget(makeLabel(u"Выдано"_s, u"titleMedium"_s, this));
    m_noHistory = makeLabel(u"Выдач пока не было."_s, u"hint"_s, this);
    m_noHistory->setObjectName(u"ppeNoHistory"_s);
    root->addWidget(m_noHistory);
    m_history =
        makeTable(kHistoryColumns, {u"Дата"_s, u"СИЗ"_s, u"Размер"_s, u"Кол-во"_s, u"На руках"_s, u"Подробности"_s},
                  u"ppeHistory"_s, u"История выдачи"_s, this);
    m_history->horizontalHeader()->setSectionResizeMode(kItem, QHeaderView::Interactive);
    m_history->setColumnWidth(kItem, 260);
    root->addWidget(m_history);
    connect(m_history, &QTableWidget::currentCellChanged, this, &PpePersonSection::_updateButtons);
    auto* remove = new QShortcut(QKeySequence::Delete, m_history, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &PpePersonSection::_deleteCurrent);

    auto* actions = new QHBoxLayout;
    m_return = makeButton(u"Вернуть / списать…"_s, u"outlined"_s, u"assignment_return"_s, this);
    m_return->setObjectName(u"ppeReturnButton"_s);
    connect(m_return, &QPushButton::clicked, this, &PpePersonSection::_returnCurrent);
    m_delete = makeButton(u"Удалить запись"_s, u"textDanger"_s, u"delete"_s, this);
    m_delete->setObjectName(u"ppeDeleteButton"_s);
    connect(m_delete, &QPushButton::clicked, this, &PpePersonSection::_deleteCurrent);
    actions->addWidget(m_return);
    actions->addWidget(m_delete);
    actions->addStretch();
    root->addLayout(actions);

    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        if (change.whole || change.touches(StoreChange::ppe) || change.employeeIds.contains(m_id))
            _redraw();
    });
    _redraw();
}

QString PpePersonSection::currentRecord() const {
    const int row = m_history->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_history->item(row, kDate) : nullptr;
    return item ? item->data(kRecordRole).toString() : QString();
}

void PpePersonSection::_issue() {
    if (m_ctx.store.employee(m_id))
        showPpeIssueDialog(this, m_ctx.store, {m_id});
}

void PpePersonSection::_returnCurrent() {
    const QString id = currentRecord();
    const int row = m_history->currentRow();
    if (id.isEmpty() || !m_history->item(row, kDate)->data(kIsIssueRole).toBool())
        return;
    showPpeReturnDialog(this, m_ctx.store, m_ctx.store.ppeIssue(id));
}

void PpePersonSection::_deleteCurrent() {
    const QString id = currentRecord();
    if (id.isEmpty() || m_ctx.store.viewOnly())
        return;
    const bool isIssue = m_history->item(m_history->currentRow(), kDate)->data(kIsIssueRole).toBool();
    const QString what = m_history->item(m_history->currentRow(), kItem)->text();
    QPointer<QWidget> guard(this);
    AppStore* store = &m_ctx.store;
    confirm(this, isIssue ? u"Удалить выдачу «"_s + what + u"»?"_s : u"Удалить возврат?"_s,
            isIssue ? u"Запись о выдаче удалится вместе с возвратами по ней; срок замены пересчитается."_s
                    : u"Запись о возврате удалится; СИЗ снова будут числиться на руках."_s,
            u"Удалить"_s, true, [guard, store, id, isIssue] {
                if (!guard)
                    return;
                Deletion deletion;
                if (guarded(guard, u"Не удалось удалить: "_s, [&] { deletion = store->deletePpeRecord(id); }) && guard)
                    offerUndo(guard, *store, std::move(deletion), isIssue ? u"Выдача удалена"_s : u"Возврат удалён"_s);
            });
}

void PpePersonSection::_updateButtons() {
    const int row = m_history->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_history->item(row, kDate) : nullptr;
    m_delete->setEnabled(item != nullptr);
    bool held = false;
    if (item && item->data(kIsIssueRole).toBool())
        if (const PpeIssuePtr issue = m_ctx.store.ppeIssue(item->data(kRecordRole).toString()))
            held = m_ctx.store.ppeRecordsFor(m_id).held(*issue) > 0;
    m_return->setEnabled(held);
}

void PpePersonSection::_redraw() {
    const EmployeePtr e = m_ctx.store.employee(m_id);
    if (!e) {
        hide();
        return;
    }
    const DateTime today = m_ctx.store.now().atMidnight();
    m_sizes->setText(u"Размеры: "_s + ppeSizesText(*e));
    const PpeNormSet* norm = m_ctx.store.ppeNormOf(*e);
    m_norm->setText(norm ? u"Норма: "_s + ppeNormTitle(*norm)
                    : e->position.isEmpty() ? u"Должность не указана — норму выдачи СИЗ подобрать не по чему."_s
                                            : u"Нормы выдачи СИЗ для должности «"_s + e->position +
                                                  u"» нет: её можно добавить в разделе «СИЗ»."_s);

    const std::vector<PpeDueLine> due = m_ctx.store.ppeDueFor(m_id);
    m_lines->setRowCount(0);
    for (const PpeDueLine& line : due) {
        const int r = m_lines->rowCount();
        m_lines->insertRow(r);
        m_lines->setItem(r, kLineItem, ppeCell(line.norm.name));
        m_lines->setItem(r, kLineNorm,
                         ppeCell(ppeNormText(line.norm.quantity, line.norm.unit, line.norm.periodMonths)));
        m_lines->setItem(r, kLineSize, ppeCell(line.size));
        const bool overdue = line.notIssued() || (line.dueAt && *line.dueAt <= today);
        const QString state = line.notIssued() ? u"не выдано"_s
                              : line.dueAt ? (overdue ? u"пора заменить: "_s : u"замена "_s) + formatDate(*line.dueAt)
                                           : u"выдано "_s + formatDate(line.last->issuedAt) + u", до износа"_s;
        auto* stateCell = ppeCell(state);
        stateCell->setForeground(overdue ? statusColor(DueStatus::overdue) : scheme().onSurfaceVariant);
        m_lines->setItem(r, kLineState, stateCell);
    }
    m_lines->setVisible(!due.empty());
    fitPpeTableHeight(m_lines);

    const QString current = currentRecord();
    const PpePersonRecords records = m_ctx.store.ppeRecordsFor(m_id);
    m_history->setRowCount(0);
    // Newest first; each issue's returns under it.
    for (auto it = records.issues.rbegin(); it != records.issues.rend(); ++it) {
        const PpeIssue& i = **it;
        int r = m_history->rowCount();
        m_history->insertRow(r);
        auto* date = ppeCell(formatDate(i.issuedAt));
        date->setData(kRecordRole, i.id);
        date->setData(kIsIssueRole, true);
        m_history->setItem(r, kDate, date);
        m_history->setItem(r, kItem, ppeCell(i.item));
        m_history->setItem(r, kSize, ppeCell(i.size));
        m_history->setItem(r, kQuantity, ppeCell(QString::number(i.quantity) + u' ' + i.unit));
        m_history->setItem(r, kHeld, ppeCell(QString::number(records.held(i))));
        m_history->setItem(r, kDetails, ppeCell(issueDetails(i)));
        m_history->item(r, kDetails)->setToolTip(issueDetails(i));
        for (const PpeReturn* ret : records.returns) {
            if (ret->issueId != i.id)
                continue;
            r = m_history->rowCount();
            m_history->insertRow(r);
            auto* when = ppeCell(formatDate(ret->returnedAt));
            when->setData(kRecordRole, ret->id);
            when->setData(kIsIssueRole, false);
            m_history->setItem(r, kDate, when);
            m_history->setItem(r, kItem, ppeCell(u"   ↳ возврат / списание"_s));
            m_history->setItem(r, kSize, ppeCell(QString()));
            m_history->setItem(r, kQuantity, ppeCell(u"−"_s + QString::number(ret->quantity) + u' ' + i.unit));
            m_history->setItem(r, kHeld, ppeCell(QString()));
            m_history->setItem(r, kDetails, ppeCell(returnDetails(*ret)));
            for (int c = 0; c < kHistoryColumns; ++c)
                m_history->item(r, c)->setForeground(scheme().onSurfaceVariant);
        }
    }
    for (int r = 0; r < m_history->rowCount(); ++r)
        if (m_history->item(r, kDate)->data(kRecordRole).toString() == current)
            m_history->setCurrentCell(r, kDate);
    m_history->setVisible(m_history->rowCount() > 0);
    m_noHistory->setVisible(m_history->rowCount() == 0);
    fitPpeTableHeight(m_history);
    _updateButtons();
    m_return->setVisible(m_history->rowCount() > 0 && !m_ctx.store.viewOnly());
    m_delete->setVisible(m_history->rowCount() > 0 && !m_ctx.store.viewOnly());
    show();
}

} // namespace tolvik
