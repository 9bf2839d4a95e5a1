#include "ui/pages/ppe_common.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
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

int ppeKindIndex(PpeKind kind) {
    for (int i = 0; i < int(std::size(kPpeKinds)); ++i)
        if (kPpeKinds[i] == kind)
            return i;
    return 0;
}

QLabel* ppeProblemLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setProperty("role", u"error"_s);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showPpeProblem(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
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

void nameCornerButton(QTableWidget* table) {
    // The corner button selects the whole table, which rows chosen one at a time have no use for; it stays a
    // control all the same, and every control has a name.
    table->setCornerButtonEnabled(false);
    for (QAbstractButton* button : table->findChildren<QAbstractButton*>())
        button->setAccessibleName(u"Выделить всё"_s);
}

void setUpPpeTable(QTableWidget* table, const QString& name, const QString& accessibleName) {
    nameCornerButton(table);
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

QString ppeSizesText(const Employee& e) {
    QStringList parts;
    const auto add = [&](const QString& label, const QString& value) {
        if (!value.trimmed().isEmpty())
            parts << label + u' ' + value.trimmed();
    };
    add(u"рост"_s, e.height);
    add(u"одежда"_s, e.clothingSize);
    add(u"обувь"_s, e.shoeSize);
    add(u"головной убор"_s, e.headSize);
    add(u"СИЗОД"_s, e.respiratorSize);
    add(u"перчатки"_s, e.gloveSize);
    return parts.isEmpty() ? u"размеры не указаны"_s : parts.join(u", "_s);
}

} // namespace tolvik
