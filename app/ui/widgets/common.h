#pragma once

#include "domain/models.h"

#include <QDate>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QAbstractItemView;
class QLayout;
class QLineEdit;
class QListView;
class QModelIndex;
class QPainter;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tolvik {

class ConflictError;

QLabel* makeLabel(const QString& text, const QString& role, QWidget* parent);
// A push button of a style role ("filled", "outlined", "text", "textDanger", "tonal", "danger", "fab", "chip"),
// with an optional icon from the icon font in the colour that suits the role.
QPushButton* makeButton(const QString& text, const QString& role, const QString& icon, QWidget* parent);
// A round icon-only button; the tooltip is also its accessible name.
QToolButton* makeIconButton(const QString& icon, const QString& tooltip, QWidget* parent);
QLabel* makeIconLabel(const QString& icon, int pixelSize, const QColor& color, QWidget* parent);
// A single-choice chip; shows a tick while selected.
QPushButton* makeChip(const QString& text, QWidget* parent);

// Keeps a page's content in a readable column in a wide window.
QWidget* centeredColumn(QWidget* content, int maxWidth, QWidget* parent);

// One line of text cut with an ellipsis when it does not fit; the full text stays the accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A section with a header line that expands and collapses its content; collapsed at first.
class CollapsibleSection : public QWidget {
    Q_OBJECT
public:
    CollapsibleSection(const QString& title, const QString& subtitle, QWidget* parent);
    QVBoxLayout* content() const { return m_contentLayout; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QWidget* header() const { return m_header; }

private:
    QWidget* m_header;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    QLabel* m_arrow;
};

// The status label: its text in the status colour on a 12 % fill of the same colour.
QSize badgeSize(const QString& text);
void paintBadge(QPainter& painter, const QRect& box, DueStatus status, const QString& text);

// The calendar dialog headed `title`, offering the days `first` – `last`. `onPicked` runs only for a chosen date.
inline const QDate kFirstPickableDate{2000, 1, 1};
inline const QDate kLastPickableDate{2100, 1, 1};
void pickDate(QWidget* anchor, QDate initial, const QString& title, QDate first, QDate last,
              std::function<void(QDate)> onPicked);
// The same headed «Дата прохождения», by default limited to 1 January 2000 – 1 January 2100.
void pickDate(QWidget* anchor, QDate initial, std::function<void(QDate)> onPicked, QDate first = kFirstPickableDate,
              QDate last = kLastPickableDate);

// Makes a painted list open its entries like buttons: one click, or Enter/Space on the current entry, whatever
// the style's own habit of activation is.
void activateOnClickOrEnter(QAbstractItemView* view, std::function<void(const QModelIndex&)> open);

// A long painted list of cards: per-pixel scrolling, no selection, hover tracking; opens entries on a click or
// Enter (activateOnClickOrEnter).
QListView* makeCardList(const QString& name, const QString& accessibleName, QAbstractItemModel* model,
                        QAbstractItemDelegate* delegate, QWidget* parent);

// Keeps the bottom `pixels` of a list made by makeCardList free of rows (room for a floating button).
void leaveRoomBelow(QListView* list, int pixels);

// A centred empty state: large icon in the primary colour, title, text, and an optional button (or a row of them).
QWidget* makeEmptyState(const QString& name, const QString& icon, const QString& title, const QString& text,
                        QWidget* button, QWidget* parent);

// Removes and deletes every item of a layout, nested layouts included.
void clearLayout(QLayout* layout);

// A labelled text field added to a vertical layout; the label is its accessible name.
QLineEdit* addTextField(QVBoxLayout* layout, const QString& label, const QString& name, const QString& text,
                        QWidget* parent);

// Tells of a write another user got in first, with what the server holds now of the records, in a dialog.
void showConflict(QWidget* anchor, const ConflictError& refused);
// Runs a store operation from a screen action: a failure becomes one transient message, prefix plus the error's
// text (a write another user got in first, the dialog above). Returns whether it succeeded.
bool guarded(QWidget* anchor, const QString& prefix, const std::function<void()>& action);

} // namespace tolvik
