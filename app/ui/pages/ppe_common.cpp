#include "ui/pages/ppe_common.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

int kindIndex(const QVariant& value) {
    const int i = value.toInt();
    return i >= 0 && i < int(std::size(kPpeKinds)) ? i : 0;
}

} // namespace

QString PpeKindDelegate::displayText(const QVariant& value, const QLocale&) const {
    return ppeKindLabel(kPpeKinds[kindIndex(value)]);
}

QWidget* PpeKindDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(u"Вид СИЗ"_s);
    for (const PpeKind kind : kPpeKinds)
        box->addItem(ppeKindLabel(kind));
    return box;
}

void PpeKindDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    static_cast<QComboBox*>(editor)->setCurrentIndex(kindIndex(index.data(Qt::EditRole)));
}

void PpeKindDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    model->setData(index, static_cast<QComboBox*>(editor)->currentIndex(), Qt::EditRole);
}

QString PpePeriodDelegate::displayText(const QVariant& value, const QLocale&) const {
    return ppeWearLabel(value.toInt());
}

QWidget* PpePeriodDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* box = new QSpinBox(parent);
    box->setAccessibleName(u"Срок носки, месяцев"_s);
    box->setRange(kUntilWornOut, 1200);
    box->setSpecialValueText(u"до износа"_s);
    box->setSuffix(u" мес."_s);
    return box;
}

QTableWidgetItem* ppeCell(const QString& text, bool editable) {
    auto* item = new QTableWidgetItem(text);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem* ppeNumberCell(int value) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::EditRole, value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void setUpPpeTable(QTableWidget* table, const QString& name, const QString& accessibleName) {
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->horizontalHeader()->setHighlightSections(false);
}

void fitPpeTableHeight(QTableWidget* table, int minRows) {
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // Asked before the page is shown too: whether the header is meant to show, not whether it shows yet.
    int height = table->horizontalHeader()->isHidden() ? 0 : table->horizontalHeader()->sizeHint().height();
    for (int r = 0; r < table->rowCount(); ++r)
        height += table->rowHeight(r);
    height += rowHeight * std::max(0, minRows - table->rowCount());
    height += 2 * table->frameWidth();
    table->setFixedHeight(height);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString ppeItemWithSize(const QString& item, const QString& size) {
    return size.isEmpty() ? item : item + u" · "_s + size;
}

} // namespace tolvik
