#include "ui/pages/ppe_page.h"

#include "domain/errors.h"
#include "domain/text.h"
#include "formats/ppe_files.h"
#include "store/store.h"
#include "ui/outputs.h"
#include "ui/pages/ppe_common.h"
#include "ui/pages/ppe_issue_dialog.h"
#include "ui/pages/ppe_norm_editor.h"
#include "ui/widgets/card_list.h"
#include "ui/widgets/common.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

enum NormColumn { kPosition, kDepartment, kItems };
enum NeedColumn { kNeedItem, kNeedKind, kNeedSize, kNeedQuantity, kNeedNotIssued, kNeedPeople };
enum ReplacementColumn { kWhen, kWho, kWhat, kWhatSize };

QTableWidget* makeTable(const QStringList& headers, const QString& name, const QString& accessible, QWidget* parent) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    setUpPpeTable(table, name, accessible);
    table->setHorizontalHeaderLabels(headers);
    return table;
}

QTableWidgetItem* numberCell(int value) {
    auto* item = ppeCell(QString::number(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

PpePage::PpePage(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"ppePage"_s);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kColumnSide, 16, kColumnSide, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* group = new QButtonGroup(this);
    const QString names[] = {u"Нормы"_s, u"Что закупить"_s};
    for (int i = 0; i < 2; ++i) {
        m_parts[size_t(i)] = makeChip(names[i], content);
        m_parts[size_t(i)]->setObjectName(i == 0 ? u"ppeNormsChip"_s : u"ppeNeedChip"_s);
        group->addButton(m_parts[size_t(i)], i);
        header->addWidget(m_parts[size_t(i)]);
    }
    group->setExclusive(true);
    header->addStretch();
    auto* issue = makeButton(u"Выдать СИЗ"_s, u"filled"_s, u"checkroom"_s, content);
    issue->setObjectName(u"ppeIssueButton"_s);
    issue->setToolTip(u"Выдать СИЗ одному или нескольким сотрудникам по нормам"_s);
    connect(issue, &QPushButton::clicked, this, &PpePage::_issue);
    header->addWidget(issue);
    forEditors(m_ctx, {issue});
    column->addLayout(header);

    m_body = new QStackedWidget(content);
    m_body->addWidget(_buildNorms());
    m_body->addWidget(_buildNeed());
    column->addWidget(m_body, 1);
    root->addWidget(centeredColumn(content, kColumnWidth + 200, this), 1);
    connect(group, &QButtonGroup::idClicked, this, &PpePage::showPart);

    connect(&m_ctx.store, &AppStore::changed, this, [this](const StoreChange& change) {
        if (change.whole || change.touches(StoreChange::ppe) || change.touches(StoreChange::employees)) {
            _redrawNorms();
            _redrawNeed();
        }
    });
    showPart(0);
    _redrawNorms();
    _redrawNeed();
}

void PpePage::showPart(int part) {
    m_parts[size_t(part)]->setChecked(true);
    m_body->setCurrentIndex(part);
}

QWidget* PpePage::_buildNorms() {
    auto* part = new QWidget;
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const auto addNorm = [this] { showPpeNormEditor(this, m_ctx.store, nullptr); };
    auto* tools = new QHBoxLayout;
    auto* add = makeButton(u"Новая норма"_s, u"tonal"_s, u"add"_s, part);
    add->setObjectName(u"ppeAddNorm"_s);
    connect(add, &QPushButton::clicked, this, addNorm);
    auto* load = makeButton(u"Загрузить нормы"_s, u"outlined"_s, u"upload_file"_s, part);
    load->setObjectName(u"ppeLoadNorms"_s);
    load->setToolTip(u"Нормы из книги Excel или файла CSV: должность, подразделение, СИЗ, пункт, вид, единица, "
                     u"количество, срок"_s);
    connect(load, &QPushButton::clicked, this, &PpePage::_loadNorms);
    auto* save = makeButton(u"Выгрузить в Excel"_s, u"outlined"_s, u"grid_on"_s, part);
    save->setObjectName(u"ppeSaveNorms"_s);
    connect(save, &QPushButton::clicked, this, [this] { exportPpeNorms(this, m_ctx); });
    tools->addWidget(add);
    tools->addWidget(load);
    tools->addWidget(save);
    forEditors(m_ctx, {add, load});
    tools->addStretch();
    layout->addLayout(tools);

    m_normStates = new QStackedWidget(part);
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_norms = makeTable({u"Должность"_s, u"Подразделение"_s, u"Позиций"_s}, u"ppeNorms"_s, u"Нормы выдачи СИЗ"_s, list);
    m_norms->horizontalHeader()->setSectionResizeMode(kPosition, QHeaderView::Stretch);
    m_norms->horizontalHeader()->setSectionResizeMode(kDepartment, QHeaderView::Stretch);
    m_norms->horizontalHeader()->setSectionResizeMode(kItems, QHeaderView::ResizeToContents);
    m_norms->horizontalHeader()->setStretchLastSection(false);
    listLayout->addWidget(m_norms, 1);
    const auto edit = [this] {
        if (const PpeNormPtr set = currentNorm(); set && !m_ctx.store.viewOnly())
            showPpeNormEditor(this, m_ctx.store, set);
    };
    connect(m_norms, &QTableWidget::cellActivated, this, edit);
    auto* remove = new QShortcut(QKeySequence::Delete, m_norms, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (!m_ctx.store.viewOnly())
            askToDeletePpeNorm(this, m_ctx.store, currentNorm());
    });
    auto* rowActions = new QHBoxLayout;
    m_edit = makeButton(u"Изменить…"_s, u"outlined"_s, u"edit"_s, list);
    m_edit->setObjectName(u"ppeEditNorm"_s);
    connect(m_edit, &QPushButton::clicked, this, edit);
    m_copy = makeButton(u"Копировать на другую должность…"_s, u"outlined"_s, u"content_copy"_s, list);
    m_copy->setObjectName(u"ppeCopyNorm"_s);
    connect(m_copy, &QPushButton::clicked, this, [this] { askToCopyPpeNorm(this, m_ctx.store, currentNorm()); });
    m_delete = makeButton(u"Удалить"_s, u"textDanger"_s, u"delete"_s, list);
    m_delete->setObjectName(u"ppeDeleteNorm"_s);
    connect(m_delete, &QPushButton::clicked, this, [this] { askToDeletePpeNorm(this, m_ctx.store, currentNorm()); });
    rowActions->addWidget(m_edit);
    rowActions->addWidget(m_copy);
    rowActions->addStretch();
    rowActions->addWidget(m_delete);
    listLayout->addLayout(rowActions);
    forEditors(m_ctx, {m_edit, m_copy, m_delete});
    connect(m_norms, &QTableWidget::currentCellChanged, this, [this] {
        const bool chosen = currentNorm() != nullptr;
        for (QPushButton* b : {m_edit, m_copy, m_delete})
            b->setEnabled(chosen);
    });
    m_normStates->addWidget(list);

    auto* first = makeButton(u"Добавить норму"_s, u"filled"_s, u"add"_s, part);
    first->setObjectName(u"ppeEmptyAddNorm"_s);
    connect(first, &QPushButton::clicked, this, addNorm);
    forEditors(m_ctx, {first});
    m_normStates->addWidget(makeEmptyState(
        u"ppeNormsEmpty"_s, u"checkroom"_s, u"Норм выдачи СИЗ пока нет"_s,
        u"Добавьте нормы по должностям или загрузите их из Excel: программа посчитает, что положено каждому, "
        u"когда менять и что закупить."_s,
        first, m_normStates));
    layout->addWidget(m_normStates, 1);
    return part;
}

QWidget* PpePage::_buildNeed() {
    auto* part = new QWidget;
    auto* layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* period = new QHBoxLayout;
    period->setSpacing(12);
    const DateTime today = m_ctx.store.now().atMidnight();
    m_from = new DateField(u"С"_s, today.date(), part);
    m_from->setObjectName(u"ppeNeedFrom"_s);
    m_from->setPickerTitle(u"Начало периода"_s);
    m_to = new DateField(u"По"_s, addMonths(today, 12).date().addDays(-1), part);
    m_to->setObjectName(u"ppeNeedTo"_s);
    m_to->setPickerTitle(u"Конец периода"_s);
    period->addWidget(m_from, 0, Qt::AlignTop);
    period->addWidget(m_to, 0, Qt::AlignTop);
    period->addStretch();
    auto* xlsx = makeButton(u"Excel"_s, u"outlined"_s, u"grid_on"_s, part);
    xlsx->setObjectName(u"ppeNeedXlsx"_s);
    xlsx->setToolTip(u"Потребность в СИЗ за период — книга Excel"_s);
    auto* pdf = makeButton(u"PDF"_s, u"outlined"_s, u"picture_as_pdf"_s, part);
    pdf->setObjectName(u"ppeNeedPdf"_s);
    pdf->setToolTip(u"Потребность в СИЗ за период — PDF"_s);
    for (QPushButton* b : {xlsx, pdf}) {
        const bool asPdf = b == pdf;
        connect(b, &QPushButton::clicked, this, [this, asPdf] {
            if (const auto p = _period())
                exportPpeNeed(this, m_ctx, p->first, p->second, asPdf);
        });
        period->addWidget(b, 0, Qt::AlignVCenter);
    }
    layout->addLayout(period);
    connect(m_from, &DateField::dateChanged, this, &PpePage::_redrawNeed);
    connect(m_to, &DateField::dateChanged, this, &PpePage::_redrawNeed);

    m_needSummary = makeLabel(QString(), u"titleMedium"_s, part);
    m_needSummary->setObjectName(u"ppeNeedSummary"_s);
    layout->addWidget(m_needSummary);
    m_need = makeTable({u"СИЗ"_s, u"Вид"_s, u"Размер"_s, u"Количество"_s, u"Из них не выдано"_s, u"Сотрудников"_s},
                       u"ppeNeed"_s, u"Что закупить"_s, part);
    m_need->horizontalHeader()->setSectionResizeMode(kNeedItem, QHeaderView::Stretch);
    for (const int c : {kNeedKind, kNeedSize, kNeedQuantity, kNeedNotIssued, kNeedPeople})
        m_need->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_need->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(m_need, 3);
    m_replacementsTitle = makeLabel(QString(), u"titleMedium"_s, part);
    m_replacementsTitle->setObjectName(u"ppeReplacementsTitle"_s);
    layout->addWidget(m_replacementsTitle);
    m_replacements = makeTable({u"Срок"_s, u"Сотрудник"_s, u"СИЗ"_s, u"Размер"_s}, u"ppeReplacements"_s,
                               u"Замены в периоде"_s, part);
    m_replacements->horizontalHeader()->setSectionResizeMode(kWhen, QHeaderView::ResizeToContents);
    m_replacements->horizontalHeader()->setSectionResizeMode(kWho, QHeaderView::Stretch);
    m_replacements->horizontalHeader()->setSectionResizeMode(kWhat, QHeaderView::Stretch);
    m_replacements->horizontalHeader()->setSectionResizeMode(kWhatSize, QHeaderView::ResizeToContents);
    m_replacements->horizontalHeader()->setStretchLastSection(false);
    layout->addWidget(m_replacements, 2);
    return part;
}

PpeNormPtr PpePage::currentNorm() const {
    const int row = m_norms->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_norms->item(row, kPosition) : nullptr;
    return item ? m_ctx.store.ppeNormSet(item->data(Qt::UserRole).toString()) : nullptr;
}

void PpePage::_issue() {
    showPpeIssueDialog(this, m_ctx.store);
}

void PpePage::_loadNorms() {
    if (!m_ctx.platform.picker) {
        showToast(this, u"Выбор файла недоступен."_s);
        return;
    }
    const std::vector<platform::PickedFile> picked =
        m_ctx.platform.picker->pickFiles(u"Нормы выдачи СИЗ"_s, {u"xlsx"_s, u"csv"_s}, false);
    if (picked.empty())
        return;
    if (!picked.front().uri.isLocalFile()) {
        showToast(this, u"Файл «"_s + picked.front().name + u"» недоступен: выберите файл на этом компьютере."_s);
        return;
    }
    const QString path = picked.front().uri.toLocalFile();
    size_t count = 0;
    if (guarded(this, u"Нормы не загружены: "_s, [&] {
            const std::vector<PpeNormSet> sets = readPpeNorms(path);
            if (sets.empty())
                throw FormatError(u"в файле «"_s + picked.front().name + u"» нет ни одной нормы."_s);
            m_ctx.store.importPpeNorms(sets);
            count = sets.size();
        }))
        showToast(this, u"Загружено норм: "_s + QString::number(count));
}

void PpePage::_redrawNorms() {
    const QString current = currentNorm() ? currentNorm()->id : QString();
    std::vector<PpeNormPtr> sets = m_ctx.store.ppeNorms();
    std::stable_sort(sets.begin(), sets.end(), [](const PpeNormPtr& a, const PpeNormPtr& b) {
        return nameLess(a->position, b->position) ||
               (!nameLess(b->position, a->position) && nameLess(a->department, b->department));
    });
    m_norms->setRowCount(0);
    for (const PpeNormPtr& set : sets) {
        const int r = m_norms->rowCount();
        m_norms->insertRow(r);
        auto* position = ppeCell(set->position);
        position->setData(Qt::UserRole, set->id);
        m_norms->setItem(r, kPosition, position);
        m_norms->setItem(r, kDepartment, ppeCell(set->department.isEmpty() ? u"все"_s : set->department));
        m_norms->setItem(r, kItems, numberCell(int(set->items.size())));
        if (set->id == current)
            m_norms->setCurrentCell(r, kPosition);
    }
    if (m_norms->currentRow() < 0 && m_norms->rowCount() > 0)
        m_norms->setCurrentCell(0, kPosition);
    const bool chosen = currentNorm() != nullptr;
    for (QPushButton* b : {m_edit, m_copy, m_delete})
        b->setEnabled(chosen);
    m_normStates->setCurrentIndex(sets.empty() ? 1 : 0);
}

std::optional<std::pair<DateTime, DateTime>> PpePage::_period() {
    if (!m_from->check() || !m_to->check())
        return std::nullopt;
    if (m_to->date() < m_from->date()) {
        m_to->showProblem(u"Конец периода раньше его начала."_s);
        return std::nullopt;
    }
    m_to->showProblem(QString());
    return std::pair{DateTime::fromDate(m_from->date()), DateTime::fromDate(m_to->date())};
}

void PpePage::_redrawNeed() {
    const auto p = _period();
    m_need->setRowCount(0);
    m_replacements->setRowCount(0);
    if (!p)
        return;
    const std::vector<PpeNeedLine> lines = m_ctx.store.ppeNeed(p->first, p->second);
    int units = 0;
    for (const PpeNeedLine& l : lines) {
        const int r = m_need->rowCount();
        m_need->insertRow(r);
        m_need->setItem(r, kNeedItem, ppeCell(l.item));
        m_need->setItem(r, kNeedKind, ppeCell(ppeKindLabel(l.kind)));
        m_need->setItem(r, kNeedSize, ppeCell(l.size.isEmpty() ? u"—"_s : l.size));
        m_need->setItem(r, kNeedQuantity, ppeCell(QString::number(l.quantity) + u' ' + l.unit));
        m_need->item(r, kNeedQuantity)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_need->setItem(r, kNeedNotIssued, numberCell(l.notIssued));
        m_need->setItem(r, kNeedPeople, numberCell(l.people));
        units += l.quantity;
    }
    m_needSummary->setText(lines.empty() ? (m_ctx.store.ppeNorms().empty() ? u"Закупать нечего: норм выдачи пока нет."_s
                                                                           : u"За период закупать нечего."_s)
                                         : u"Закупить: позиций %1, всего %2 ед."_s.arg(lines.size()).arg(units));
    m_need->setVisible(!lines.empty());

    const std::vector<PpeReplacement> due = m_ctx.store.ppeReplacements(p->first, p->second);
    for (const PpeReplacement& rep : due) {
        const int r = m_replacements->rowCount();
        m_replacements->insertRow(r);
        m_replacements->setItem(r, kWhen, ppeCell(rep.line.dueAt ? formatDate(*rep.line.dueAt) : u"не выдано"_s));
        m_replacements->setItem(r, kWho, ppeCell(rep.person ? rep.person->name : QString()));
        m_replacements->setItem(r, kWhat, ppeCell(rep.line.norm.name));
        m_replacements->setItem(r, kWhatSize, ppeCell(rep.line.size));
    }
    // The list holds what is overdue or never issued as well: everything to be given out by the period's end.
    const QString end = formatDate(p->second);
    m_replacementsTitle->setText(due.empty()
                                     ? u"Выдавать и заменять до "_s + end + u" нечего"_s
                                     : u"Выдать и заменить до "_s + end + u": "_s + QString::number(due.size()));
    m_replacements->setVisible(!due.empty());
}

} // namespace tolvik
