#include "ui/pages/ppe_norm_editor.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "domain/text.h"
#include "store/store.h"
#include "ui/pages/ppe_common.h"
#include "ui/undo.h"
#include "ui/widgets/common.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

enum Column { kName, kPoint, kKind, kUnit, kQuantity, kPeriod, kWornOut, kNote, kColumns };

// A labelled line of the dialog, with a completer of what the store already knows.
QLineEdit* labelled(QGridLayout* grid, int column, const QString& label, const QString& name, const QString& text,
                    const QStringList& known, QWidget* parent) {
    auto* caption = makeLabel(label, u"fieldLabel"_s, parent);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    auto* completer = new QCompleter(known, edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    edit->setCompleter(completer);
    grid->addWidget(caption, 0, column);
    grid->addWidget(edit, 1, column);
    return edit;
}

QStringList positions(const AppStore& store) {
    QStringList list;
    QSet<QString> seen;
    for (const EmployeePtr& e : store.employees())
        if (const QString p = trimmed(e->position); !p.isEmpty() && !seen.contains(normalizedName(p))) {
            seen.insert(normalizedName(p));
            list << p;
        }
    list.sort(Qt::CaseInsensitive);
    return list;
}

void addItemRow(QTableWidget* table, const PpeNormItem& item) {
    const int r = table->rowCount();
    table->insertRow(r);
    table->setItem(r, kName, ppeCell(item.name, true));
    table->setItem(r, kPoint, ppeCell(item.point, true));
    auto* kind = new QTableWidgetItem;
    kind->setData(Qt::EditRole, ppeKindIndex(item.kind));
    table->setItem(r, kKind, kind);
    table->setItem(r, kUnit, ppeCell(item.unit, true));
    table->setItem(r, kQuantity, ppeNumberCell(item.quantity));
    table->setItem(r, kPeriod, ppeNumberCell(item.periodMonths == kUntilWornOut ? 12 : item.periodMonths));
    auto* wornOut = new QTableWidgetItem;
    wornOut->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    wornOut->setCheckState(item.periodMonths == kUntilWornOut ? Qt::Checked : Qt::Unchecked);
    wornOut->setData(Qt::AccessibleTextRole, u"до износа"_s);
    table->setItem(r, kWornOut, wornOut);
    table->setItem(r, kNote, ppeCell(item.note, true));
}

// The items as the table has them; rows left without a name are no items.
std::vector<PpeNormItem> tableItems(const QTableWidget* table) {
    std::vector<PpeNormItem> items;
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto text = [&](int c) { return table->item(r, c) ? trimmed(table->item(r, c)->text()) : QString(); };
        PpeNormItem item;
        item.name = text(kName);
        if (item.name.isEmpty())
            continue;
        item.point = text(kPoint);
        const int kind = table->item(r, kKind)->data(Qt::EditRole).toInt();
        item.kind = kPpeKinds[std::clamp(kind, 0, int(std::size(kPpeKinds)) - 1)];
        item.unit = text(kUnit);
        item.quantity = table->item(r, kQuantity)->data(Qt::EditRole).toInt();
        item.periodMonths = table->item(r, kWornOut)->checkState() == Qt::Checked
                                ? kUntilWornOut
                                : table->item(r, kPeriod)->data(Qt::EditRole).toInt();
        item.note = text(kNote);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

QString ppeNormTitle(const PpeNormSet& set) {
    return set.department.isEmpty() ? set.position : set.position + u" · "_s + set.department;
}

Dialog* showPpeNormEditor(QWidget* anchor, AppStore& store, const PpeNormPtr& set) {
    auto* dialog = new Dialog(anchor, set ? u"Норма выдачи СИЗ"_s : u"Новая норма выдачи СИЗ"_s);
    dialog->setObjectName(u"ppeNormEditor"_s);
    QWidget* panel = dialog->panel();
    panel->setProperty("widestPanel", 1180);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    QLineEdit* position = labelled(grid, 0, u"Должность (профессия)"_s, u"ppeNormPosition"_s,
                                   set ? set->position : QString(), positions(store), panel);
    QLineEdit* department = labelled(grid, 1, u"Подразделение (необязательно)"_s, u"ppeNormDepartment"_s,
                                     set ? set->department : QString(), departments(store.employees()), panel);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    dialog->body()->addLayout(grid);

    auto* table = new QTableWidget(0, kColumns, panel);
    table->setObjectName(u"ppeNormItems"_s);
    table->setAccessibleName(u"Состав нормы"_s);
    table->setHorizontalHeaderLabels({u"Наименование СИЗ"_s, u"Пункт норм"_s, u"Вид"_s, u"Ед."_s, u"Кол-во"_s,
                                      u"Срок, мес."_s, u"До износа"_s, u"Примечание"_s});
    table->verticalHeader()->hide();
    nameCornerButton(table);
    table->setItemDelegateForColumn(kKind, new PpeKindDelegate(table));
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    header->setSectionResizeMode(kNote, QHeaderView::Interactive);
    table->setColumnWidth(kNote, 150);
    for (const int c : {kPoint, kKind, kUnit, kQuantity, kPeriod, kWornOut})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setMinimumHeight(240);
    table->setMinimumWidth(900); // the dialog is as wide as its content asks
    for (const PpeNormItem& item : set ? set->items : std::vector<PpeNormItem>{})
        addItemRow(table, item);
    if (table->rowCount() == 0)
        addItemRow(table, PpeNormItem{});
    // A period means nothing for an item worn until worn out: its cell is greyed while the box is ticked.
    const auto greyPeriod = [table](QTableWidgetItem* changed) {
        if (changed->column() != kWornOut)
            return;
        if (QTableWidgetItem* period = table->item(changed->row(), kPeriod)) {
            const bool off = changed->checkState() == Qt::Checked;
            period->setFlags(off ? period->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsEditable)
                                 : period->flags() | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        }
    };
    for (int r = 0; r < table->rowCount(); ++r)
        greyPeriod(table->item(r, kWornOut));
    QObject::connect(table, &QTableWidget::itemChanged, table, greyPeriod);
    dialog->body()->addWidget(table, 1);

    auto* rowButtons = new QHBoxLayout;
    auto* add = makeButton(u"Добавить строку"_s, u"text"_s, u"add"_s, panel);
    add->setObjectName(u"ppeNormAddRow"_s);
    QObject::connect(add, &QPushButton::clicked, table, [table, greyPeriod] {
        addItemRow(table, PpeNormItem{});
        const int r = table->rowCount() - 1;
        greyPeriod(table->item(r, kWornOut));
        table->setCurrentCell(r, kName);
        table->editItem(table->item(r, kName));
    });
    auto* remove = makeButton(u"Удалить строку"_s, u"text"_s, u"remove"_s, panel);
    remove->setObjectName(u"ppeNormRemoveRow"_s);
    QObject::connect(remove, &QPushButton::clicked, table, [table] {
        if (table->currentRow() >= 0)
            table->removeRow(table->currentRow());
    });
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();
    dialog->body()->addLayout(rowButtons);
    QLabel* problem = ppeProblemLabel(panel, u"ppeNormProblem"_s);
    dialog->body()->addWidget(problem);

    dialog->addCancel();
    QPointer<AppStore> stored(&store);
    const QString id = set ? set->id : QString();
    dialog->addMain(u"Сохранить"_s, false, [=] {
        if (!stored)
            return true;
        PpeNormSet edited;
        edited.id = id;
        edited.position = trimmed(position->text());
        edited.department = trimmed(department->text());
        edited.items = tableItems(table);
        if (edited.position.isEmpty()) {
            showPpeProblem(problem, u"Укажите должность, для которой эта норма."_s);
            position->setFocus();
            return false;
        }
        try {
            stored->savePpeNormSet(edited);
        } catch (const Error& e) {
            showPpeProblem(problem, e.message());
            return false;
        }
        showToast(anchor, u"Норма сохранена: "_s + ppeNormTitle(edited));
        return true;
    });
    dialog->open();
    position->setFocus();
    return dialog;
}

Dialog* askToCopyPpeNorm(QWidget* anchor, AppStore& store, const PpeNormPtr& set) {
    if (!set)
        return nullptr;
    auto* dialog = new Dialog(anchor, u"Копировать норму «"_s + ppeNormTitle(*set) + u"»"_s);
    dialog->setObjectName(u"ppeNormCopy"_s);
    dialog->addText(u"Копия получит все позиции нормы; поправить их можно будет сразу после копирования."_s);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    QWidget* panel = dialog->panel();
    QLineEdit* position =
        labelled(grid, 0, u"Другая должность"_s, u"ppeCopyPosition"_s, QString(), positions(store), panel);
    QLineEdit* department = labelled(grid, 1, u"Подразделение (необязательно)"_s, u"ppeCopyDepartment"_s, QString(),
                                     departments(store.employees()), panel);
    dialog->body()->addLayout(grid);
    QLabel* problem = ppeProblemLabel(panel, u"ppeCopyProblem"_s);
    dialog->body()->addWidget(problem);
    dialog->addCancel();
    QPointer<AppStore> stored(&store);
    const QString id = set->id;
    dialog->addMain(u"Копировать"_s, false, [=] {
        if (!stored)
            return true;
        if (trimmed(position->text()).isEmpty()) {
            showPpeProblem(problem, u"Укажите должность, для которой нужна копия."_s);
            return false;
        }
        try {
            const PpeNormPtr copy = stored->copyPpeNormSet(id, trimmed(position->text()), trimmed(department->text()));
            showToast(anchor, u"Норма скопирована: "_s + ppeNormTitle(*copy));
        } catch (const Error& e) {
            showPpeProblem(problem, e.message());
            return false;
        }
        return true;
    });
    dialog->open();
    return dialog;
}

Dialog* askToDeletePpeNorm(QWidget* anchor, AppStore& store, const PpeNormPtr& set) {
    if (!set)
        return nullptr;
    QPointer<QWidget> guard(anchor);
    QPointer<AppStore> stored(&store);
    const PpeNormSet copy = *set;
    return confirm(
        anchor, u"Удалить норму «"_s + ppeNormTitle(copy) + u"»?"_s,
        u"Выданные по ней СИЗ останутся в карточках сотрудников, но новых сроков по норме не будет."_s, u"Удалить"_s,
        true, [guard, stored, copy] {
            bool deleted = false;
            if (!guard || !stored ||
                !guarded(guard, u"Не удалось удалить: "_s, [&] { deleted = stored->deletePpeNormSet(copy.id); }) ||
                !deleted)
                return;
            offerUndo(guard, u"Норма удалена"_s, [guard, stored, copy] {
                if (guard && stored)
                    guarded(guard, u"Не удалось вернуть норму: "_s, [&] { stored->savePpeNormSet(copy); });
            });
        });
}

} // namespace tolvik
