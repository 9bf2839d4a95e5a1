/*
 * Builds the shared pieces of the screens: styled controls, a collapsing section, painted status
 * badges, card lists, the calendar dialog and the reporting of failed operations. The builders
 * return widgets that belong to the given parent and take their colours from scheme() at the
 * moment of the call. Answers that come later, such as a picked date or an opened entry, reach the
 * caller through a std::function kept in a connection or an event filter. guarded covers the error
 * side: it runs an action and turns a caught exception into a conflict dialog or a toast.
 */
#include "ui/widgets/common.h"

#include "domain/errors.h"
#include "store/server_file.h"
#include "ui/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/toast.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

QLabel* makeLabel(const QString& text, const QString& role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without a role the property stays unset, so style rules that select by role do not match the
    // label.
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

QPushButton* makeButton(const QString& text, const QString& role, const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", role);
    button->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog a push button is auto-default, and Enter could then press a button that the
    // user did not mean.
    button->setAutoDefault(false);
    if (!icon.isEmpty()) {
        const Scheme& s = scheme();
        // Roles not named below, such as "outlined" and "text", keep the primary colour. The
        // others take the colour meant to stand on their own fill.
        QColor color = s.primary;
        if (role == u"filled"_s)
            color = s.onPrimary;
        else if (role == u"danger"_s)
            color = s.onError;
        else if (role == u"textDanger"_s)
            color = s.error;
        else if (role == u"fab"_s)
            color = s.onPrimaryContainer;
        else if (role == u"tonal"_s)
            color = s.onSecondaryContainer;
        button->setIcon(fontIcon(icon, color, role == u"fab"_s ? 24 : 18));
        button->setIconSize(role == u"fab"_s ? QSize(24, 24) : QSize(18, 18));
    }
    return button;
}

QToolButton* makeIconButton(const QString& icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setProperty("role", u"icon"_s);
    button->setIcon(fontIcon(icon, scheme().onSurfaceVariant, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel* makeIconLabel(const QString& icon, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Drawn at twice the density for sharp edges on high-resolution screens: a 24 px icon asks for
    // a pixmap of 48 device pixels that still lays out as 24.
    label->setPixmap(fontIcon(icon, color, pixelSize).pixmap(QSize(pixelSize, pixelSize), 2.0));
    label->setFixedSize(pixelSize, pixelSize);
    label->setAccessibleName(QString());
    return label;
}

QPushButton* makeChip(const QString& text, QWidget* parent) {
    auto* chip = makeButton(text, u"chip"_s, QString(), parent);
    chip->setCheckable(true);
    // makeButton sets an icon size only together with an icon, and the chip starts without one, so
    // the size for the later tick is set here.
    chip->setIconSize(QSize(18, 18));
    const QIcon tick = fontIcon(u"check"_s, scheme().onSecondaryContainer, 18);
    // The tick follows the toggled signal, so it is right both after a click and after setChecked
    // from code. Calling setChecked with the state the chip already has emits nothing.
    QObject::connect(chip, &QPushButton::toggled, chip, [chip, tick](bool on) { chip->setIcon(on ? tick : QIcon()); });
    return chip;
}

// The content has the only non-zero stretch, so it takes the width first, up to maxWidth; what is
// left goes to the two side stretches equally. A holder 1200 wide with maxWidth 880 leaves 160 on
// each side. The content is moved into the holder, which owns it from then on.
QWidget* centeredColumn(QWidget* content, int maxWidth, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    content->setMaximumWidth(maxWidth);
    content->setParent(holder);
    row->addWidget(content, 1);
    row->addStretch(0);
    return holder;
}

// QLabel would ask for the width of its whole text, and a layout could then never squeeze the
// label enough for the ellipsis to be needed. The height is still QLabel's own.
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(24, QLabel::minimumSizeHint().height());
}

// Replaces QLabel's painting and cuts the text anew for the current width on each paint, so the
// cut follows a resize and text() keeps the full string.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect();
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(area, int(alignment()) | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

CollapsibleSection::CollapsibleSection(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new ClickableCard(this);
    m_header = header;
    m_header->setObjectName(u"sectionHeader"_s);
    // The whole header is one button to a screen reader, so its name joins both lines of text.
    m_header->setAccessibleName(title + u", "_s + subtitle);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 10, 12, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = makeLabel(title, u"titleMedium"_s, m_header);
    // The labels lie on the card, so they must not paint a background or border of their own over
    // its hover colour.
    titleLabel->setStyleSheet(u"background: transparent; border: none;"_s);
    auto* subtitleLabel = makeLabel(subtitle, u"small"_s, m_header);
    subtitleLabel->setObjectName(u"sectionSubtitle"_s);
    subtitleLabel->setStyleSheet(u"background: transparent; border: none;"_s);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    m_arrow = makeIconLabel(u"expand_more"_s, 24, scheme().onSurfaceVariant, m_header);
    m_arrow->setStyleSheet(u"background: transparent; border: none;"_s);
    row->addWidget(m_arrow);
    layout->addWidget(m_header);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 4, 8, 4);
    m_contentLayout->setSpacing(6);
    layout->addWidget(m_content);
    // Hidden explicitly, since isExpanded reads this very flag; it must agree with the
    // "expand_more" arrow set above.
    m_content->hide();
    connect(header, &ClickableCard::clicked, this, [this] { setExpanded(!isExpanded()); });
}

bool CollapsibleSection::isExpanded() const {
    // isHidden tells whether the content itself was hidden. isVisible would also be false while
    // the page around it is not shown, and an open section would then count as collapsed.
    return !m_content->isHidden();
}

// The one place that changes the state after construction, so that content and arrow change
// together; the header click comes through here too.
void CollapsibleSection::setExpanded(bool expanded) {
    m_content->setVisible(expanded);
    m_arrow->setPixmap(fontIcon(expanded ? u"expand_less"_s : u"expand_more"_s, scheme().onSurfaceVariant, 24)
                           .pixmap(QSize(24, 24), 2.0));
}

namespace {
QFont badgeFont() {
    return uiFont(12, QFont::Medium);
}
} // namespace

// Measured with the font paintBadge draws with, so the text fits its box. The 20 is 10 px on
// either side, as in StatusBadge's padding: a text 70 px wide gets a box of 90 by 24.
QSize badgeSize(const QString& text) {
    const QFontMetrics fm(badgeFont());
    return QSize(fm.horizontalAdvance(text) + 20, 24);
}

void paintBadge(QPainter& painter, const QRect& box, DueStatus status, const QString& text) {
    // The painter belongs to the caller, who may go on drawing with it, so its pen, brush, font
    // and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(statusFill(status));
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(statusColor(status));
    painter.setFont(badgeFont());
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// The answer comes through the dialog's finished signal, not as a return value. `first` must not
// be later than `last`, because std::clamp below requires an ordered pair. An invalid `initial`
// opens the calendar at today.
void pickDate(QWidget* anchor, QDate initial, const QString& title, QDate first, QDate last,
              std::function<void(QDate)> onPicked) {
    auto* dialog = new Dialog(anchor, title);
    auto* calendar = new QCalendarWidget(dialog->panel());
    calendar->setObjectName(u"datePicker"_s);
    calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    calendar->setFirstDayOfWeek(Qt::Monday);
    // The range is set before the selected date, so the date is chosen within limits that already
    // hold.
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // These are QCalendarWidget's own inner buttons, reachable only by object name. If a name is
    // not found, that arrow keeps its standard look and the calendar still works.
    for (const auto& [name, icon] : {std::pair{u"qt_calendar_prevmonth"_s, u"chevron_left"_s},
                                     std::pair{u"qt_calendar_nextmonth"_s, u"chevron_right"_s}}) {
        if (auto* arrow = calendar->findChild<QToolButton*>(name)) {
            arrow->setIcon(fontIcon(icon, scheme().onSurfaceVariant, 24));
            arrow->setIconSize(QSize(24, 24));
            arrow->setAccessibleName(name == u"qt_calendar_prevmonth"_s ? u"Предыдущий месяц"_s : u"Следующий месяц"_s);
        }
    }
    calendar->setGridVisible(false);
    calendar->setMinimumSize(340, 280);
    QTextCharFormat weekend;
    weekend.setForeground(scheme().error);
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // A stored date outside the range opens the calendar at the nearest end of it.
    calendar->setSelectedDate(initial.isValid() ? std::clamp(initial, first, last) : QDate::currentDate());
    dialog->body()->addWidget(calendar);
    dialog->addCancel();
    dialog->addMain(u"Выбрать"_s);
    // Focus given to the panel lands in the calendar, so the arrow keys move the day at once.
    dialog->panel()->setFocusProxy(calendar);
    // A double click or Enter on a day accepts it without the main button; both ways end in the
    // same finished handler below.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog] { dialog->finish(true); });
    QObject::connect(dialog, &Modal::finished, dialog, [calendar, onPicked = std::move(onPicked)](bool accepted) {
        if (accepted)
            onPicked(calendar->selectedDate());
    });
    dialog->open();
}

void pickDate(QWidget* anchor, QDate initial, std::function<void(QDate)> onPicked, QDate first, QDate last) {
    pickDate(anchor, initial, u"Дата прохождения"_s, first, last, std::move(onPicked));
}

namespace {
// Catches the opening keys of a view before the view handles them. It is a child of the view, so
// it lives exactly as long as the m_view it points to.
class ActivationFilter : public QObject {
public:
    ActivationFilter(QAbstractItemView* view, std::function<void(const QModelIndex&)> open)
        : QObject(view)
        , m_view(view)
        , m_open(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Without a valid current entry the key is left to the view. With one, returning true ends
        // the event here, so the view cannot react to the same key a second time.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
            m_view->currentIndex().isValid()) {
            m_open(m_view->currentIndex());
            return true;
        }
        return false;
    }

private:
    QAbstractItemView* m_view;
    std::function<void(const QModelIndex&)> m_open;
};
} // namespace

void activateOnClickOrEnter(QAbstractItemView* view, std::function<void(const QModelIndex&)> open) {
    // The filter sits on the view and not on its viewport, because the view is what holds the
    // keyboard focus. It keeps its own copy of `open`, as does the click handler.
    view->installEventFilter(new ActivationFilter(view, open));
    QObject::connect(view, &QAbstractItemView::clicked, view, [open](const QModelIndex& index) {
        if (index.isValid())
            open(index);
    });
}

namespace {
class CardListView : public QListView {
public:
    using QListView::QListView;
    // A strip below the rows that they never scroll into: the floating button sits there, clear of the last row
    // and its menu. (A longer scroll range instead would fight the view's own choice of showing a scroll bar.)
    void setRoomBelow(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};
} // namespace

void leaveRoomBelow(QListView* list, int pixels) {
    // The class has no Q_OBJECT, so qobject_cast could not tell it from a plain QListView. A list
    // of another kind is left unchanged.
    if (auto* cards = dynamic_cast<CardListView*>(list))
        cards->setRoomBelow(pixels);
}

QListView* makeCardList(const QString& name, const QString& accessibleName, QAbstractItemModel* model,
                        QAbstractItemDelegate* delegate, QWidget* parent) {
    auto* list = new CardListView(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessibleName);
    // setModel does not take ownership, so the model must be kept alive by the caller.
    list->setModel(model);
    list->setItemDelegate(delegate);
    // setItemDelegate does not take ownership either; the parent makes the delegate go with the
    // list. One delegate therefore serves one list.
    delegate->setParent(list);
    // The view takes one row's size for all of them, which keeps long lists quick; the delegate
    // must give every row the same height.
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalScrollBar()->setSingleStep(24);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, the mouse reports moves only while a button is held, and the hover look of
    // the cards would not follow it.
    list->setMouseTracking(true);
    return list;
}

QWidget* makeEmptyState(const QString& name, const QString& icon, const QString& title, const QString& text,
                        QWidget* button, QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName(name);
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(12);
    // Stretches of 2 above and 3 below set the block a little above the middle: of 500 spare
    // pixels, 200 go above and 300 below.
    layout->addStretch(2);
    layout->addWidget(makeIconLabel(icon, 72, scheme().primary, empty), 0, Qt::AlignHCenter);
    auto* heading = makeLabel(title, u"title"_s, empty);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* body = makeLabel(text, u"hint"_s, empty);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addSpacing(8);
    if (button) {
        button->setParent(empty);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(3);
    return empty;
}

// Takes items from the front until takeAt returns null. The layout passed in stays and can be
// filled again.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* child = layout->takeAt(0)) {
        if (QWidget* w = child->widget()) {
            w->hide(); // gone from now on, for the focus too, though deleted only later
            // Deferred deletion lets a button inside the layout cause the clearing from its own
            // click: it still exists when its signal returns.
            w->deleteLater();
        } else if (QLayout* inner = child->layout())
            clearLayout(inner);
        // For a widget this frees just the layout item; for a nested layout the item is the layout
        // itself, emptied by the call above.
        delete child;
    }
}

QLineEdit* addTextField(QVBoxLayout* layout, const QString& label, const QString& name, const QString& text,
                        QWidget* parent) {
    auto* caption = makeLabel(label, u"fieldLabel"_s, parent);
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    layout->addWidget(caption);
    layout->addWidget(edit);
    return edit;
}

void showConflict(QWidget* anchor, const ConflictError& refused) {
    auto* dialog = new Dialog(anchor->window(), kConflictText);
    dialog->setObjectName(u"conflictDialog"_s);
    dialog->addText(u"Ваши изменения не сохранены: пока вы их вносили, другой пользователь сохранил эти данные."_s);
    // With nothing to list, the dialog goes straight to the closing advice. Two entries «a» and
    // «b» become two lines, each with its own bullet: the first is added in front, the second by
    // the join.
    if (!refused.current.isEmpty()) {
        dialog->addText(u"На экране теперь то, что записано на сервере. Сейчас записано:"_s);
        auto* now = dialog->addText(u"• "_s + refused.current.join(u"\n• "_s));
        now->setObjectName(u"conflictCurrent"_s);
        now->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    dialog->addText(u"Если ваши изменения ещё нужны, внесите их снова."_s);
    dialog->panel()->setFocusProxy(dialog->addMain(u"Понятно"_s));
    dialog->open();
}

// An exception of another kind than the three below passes on to the caller. After false, whatever
// the action did before it threw stays done.
bool guarded(QWidget* anchor, const QString& prefix, const std::function<void()>& action) {
    try {
        action();
        // Reached only if the action returned without throwing.
        return true;
    } catch (const ConflictError& e) {
        // Handlers are tried from top to bottom, so a conflict gets its dialog before the general
        // ones can make a toast of it.
        showConflict(anchor, e);
    } catch (const Error& e) {
        showToast(anchor, prefix + e.message());
    } catch (const std::exception& e) {
        showToast(anchor, prefix + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace tolvik
