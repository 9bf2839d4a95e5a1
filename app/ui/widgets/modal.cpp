/*
 * Covers a window with a dimmed layer that holds one panel, and runs that layer from open() to
 * deletion. Escape, a click on the scrim, a sheet dragged down and a dialog's buttons meet in
 * finish(), which hides the layer, tells the caller, hands the focus back and deletes it, so a
 * layer must live on the heap. _place() works out the panel's geometry from the layer's own size
 * and runs again when the window or the content changes size. Dialog and BottomSheet fill the
 * panel and share their scroll area with the base through m_sheetScroll.
 */
#include "ui/widgets/modal.h"

#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

namespace {

// The dialog's body: as tall as its content wants at the width it is given, so that the dialog grows to hold all of
// it, and scrolling only when the window has no room for that much.
class DialogBody : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea caps its own hint at a multiple of the font height, which would make a long body
    // scroll while the window still has room. This one asks for the full height of the content
    // instead.
    QSize sizeHint() const override {
        const QWidget* inner = widget();
        if (!inner)
            return QScrollArea::sizeHint();
        const int width = inner->sizeHint().width() + 2 * frameWidth();
        return {width, heightForWidth(width)};
    }
    // The height asked for is at most 64, so the body is what shrinks when the panel is limited to
    // the window: content 500 high asks for 64, content 30 high for 30.
    QSize minimumSizeHint() const override {
        const QWidget* inner = widget();
        const int width = inner ? inner->minimumSizeHint().width() + 2 * frameWidth() : 0;
        return {width, std::min(sizeHint().height(), 64)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QWidget* inner = widget();
        if (!inner)
            return 0;
        // The frame is taken off before the content is asked and added back after, since the
        // content is laid out inside it.
        const int room = width - 2 * frameWidth();
        return (inner->hasHeightForWidth() ? inner->heightForWidth(room) : inner->sizeHint().height()) +
               2 * frameWidth();
    }
};

} // namespace

// The layer is a child of the anchor's window, so the anchor must not be null. It starts hidden:
// the caller fills the panel first and then calls open().
Modal::Modal(QWidget* anchor, Placement placement)
    : QWidget(anchor->window())
    , m_placement(placement)
    , m_panel(new QFrame(this))
    , m_anchor(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setObjectName(placement == Placement::center ? u"dialogPanel"_s : u"sheetPanel"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->installEventFilter(this);
    // No layout manages the layer, so it follows the window's size by watching its resize events.
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());
    hide();
}

void Modal::open() {
    m_opened.start();
    // Must run before the focus moves into the panel below. The key is kept as text because the
    // control itself may be gone by the time the layer closes.
    if (QWidget* focused = QApplication::focusWidget(); focused && !isAncestorOf(focused)) {
        m_returnFocus = focused;
        m_returnKey = focused->property("focusKey").toString();
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // Comes after setGeometry(), since _place() reads the layer's own rect. Only a sheet slides
    // in; a dialog appears in place.
    _place(m_placement == Placement::bottom);
    // Focus the first control of the panel, or the panel itself, so that keys never reach the page below.
    QWidget* first = nullptr;
    for (QWidget* w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain()) {
        if (!m_panel->isAncestorOf(w))
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_panel) && w->isEnabled()) {
            first = w;
            break;
        }
    }
    // A focus proxy set on the panel wins over the first control found, which lets a caller choose
    // where the focus starts.
    if (QWidget* preferred = m_panel->focusProxy() ? m_panel->focusProxy() : nullptr)
        first = preferred;
    (first ? first : static_cast<QWidget*>(this))->setFocus(Qt::PopupFocusReason);
}

void Modal::finish(bool accepted) {
    if (m_finished)
        return;
    // Set before the signal goes out, so a handler of finished() that calls finish() again returns
    // at once.
    m_finished = true;
    hide();
    // The layer lives on until the event loop deletes it; without the filter a window resize in
    // between no longer places it.
    parentWidget()->removeEventFilter(this);
    emit finished(accepted);
    _restoreFocus();
    // Deletion is deferred because finish() is often called from an event or a button click of
    // this very layer, whose code still has to return.
    deleteLater();
}

void Modal::_restoreFocus() {
    // Deferred: a redraw caused by this layer's action may have replaced the control that opened it, and the
    // replacement is shown only once the event loop has run.
    QPointer<QWidget> window(parentWidget()), returnFocus(m_returnFocus), anchor(m_anchor);
    const QString key = m_returnKey;
    // The window is the context object, so the call is dropped if the window goes first. The
    // lambda holds copies and never touches this layer, which may be deleted by then.
    QTimer::singleShot(0, window, [window, returnFocus, anchor, key] {
        if (!window)
            return;
        // Another layer opened from this one's action keeps the focus it took.
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (auto* other = qobject_cast<Modal*>(w); other && !other->isFinished() && other->isVisible())
                return;
        const auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
        // The candidates are tried in order: the control focused before opening, then the first
        // usable one with the same key, then the anchor. A hidden or disabled widget is passed
        // over at each step.
        QWidget* target = usable(returnFocus) ? returnFocus.data() : nullptr;
        if (!target && !key.isEmpty()) {
            for (QWidget* w : window->findChildren<QWidget*>())
                if (w->property("focusKey").toString() == key && usable(w)) {
                    target = w;
                    break;
                }
        }
        if (!target && usable(anchor))
            target = anchor;
        // Even a page that takes no focus by Tab takes it here, so that Escape and the shortcuts, which listen
        // on the frame around the pages, still hear the keys.
        if (target)
            target->setFocus(Qt::PopupFocusReason);
    });
}

void Modal::_place(bool animated) {
    const QRect area = rect();
    if (m_placement == Placement::center) {
        // A dialog whose content wants more room (a table) sets the panel's "widestPanel" property; a panel that
        // asks for more width (a form of several columns) gets it while the window has room.
        const QVariant wanted = m_panel->property("widestPanel");
        // The width follows the content between 440 and `widest`, but the window has the last
        // word. A hint of 800 gives 560 in a window 1000 wide; a window 400 wide gives 368, below
        // the lower bound.
        const int widest = std::max(wanted.isValid() ? wanted.toInt() : 560, m_panel->minimumWidth());
        const int width = std::min(std::max(m_panel->sizeHint().width(), 440), std::min(widest, area.width() - 32));
        // Wrapped text makes the height depend on the width, so the width is settled first.
        // heightForWidth() is not positive when the panel has no such dependence, and the plain
        // hint serves then.
        const int height =
            std::min(m_panel->heightForWidth(width) > 0 ? m_panel->heightForWidth(width) : m_panel->sizeHint().height(),
                     area.height() - 32);
        m_panel->setGeometry(QRect(area.center().x() - width / 2, area.center().y() - height / 2, width, height));
        return;
    }
    const int width = std::min(area.width(), 680);
    int wanted = m_panel->sizeHint().height();
    // The scroll area's hint does not tell the content's full height, so the content is measured
    // directly. The 22 is the top margin 10, the handle 4 and the spacing 8 set in BottomSheet;
    // change them together.
    if (m_sheetScroll && m_sheetScroll->widget()) {
        const QWidget* inner = m_sheetScroll->widget();
        const int h = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
        wanted = 22 + h + 2;
    }
    // A strip of scrim stays above the sheet to click on: 48 in a window 800 high, 30 in one 300
    // high.
    const int height = std::min(wanted, area.height() - std::min(48, area.height() / 10));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 that makes the sheet meet
    // the edge.
    const QRect target(area.center().x() - width / 2, area.bottom() + 1 - height, width, height);
    if (!animated) {
        m_panel->setGeometry(target);
        return;
    }
    // The slide has no start value, so it begins where the panel stands now: its full height below
    // the resting place.
    m_panel->setGeometry(target.translated(0, height));
    auto* slide = new QPropertyAnimation(m_panel, "pos", m_panel);
    slide->setDuration(220);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(target.topLeft());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void Modal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), scheme().scrim);
}

void Modal::mousePressEvent(QMouseEvent* event) {
    // Closing needs both the press and the release outside the panel, so a press begun on the
    // panel and let go over the scrim does not dismiss it.
    m_pressOnScrim = !m_panel->geometry().contains(event->position().toPoint());
    event->accept();
}

void Modal::mouseReleaseEvent(QMouseEvent* event) {
    // The second click of a double click that opened this layer must not close it again.
    const bool tooSoon = m_opened.isValid() && m_opened.elapsed() < QApplication::doubleClickInterval();
    if (m_pressOnScrim && !tooSoon && !m_panel->geometry().contains(event->position().toPoint()))
        finish(false);
    m_pressOnScrim = false;
    event->accept();
}

// Receives the keys that the focused control left unused, as they travel up through its parents.
void Modal::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_enterAction) {
        m_enterAction();
        return;
    }
    event->accept(); // keys never fall through to the page below
}

// Tab presses in the panel's children climb to this override. It returns true even when nothing
// can take the focus, so the search does not go on to the page below.
bool Modal::focusNextPrevChild(bool next) {
    QList<QWidget*> chain;
    for (QWidget* w : m_panel->findChildren<QWidget*>()) {
        // A widget with a focus proxy is left out: the focus would land on the proxy, and the
        // lookup of the focused widget below would not find the widget itself.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy())
            chain.append(w);
    }
    if (chain.isEmpty())
        return true;
    // Follow the focus chain order rather than the order of creation.
    QList<QWidget*> ordered;
    QWidget* start = chain.first();
    QWidget* w = start;
    do {
        if (chain.contains(w))
            ordered.append(w);
        w = w->nextInFocusChain();
    } while (w && w != start && ordered.size() < chain.size());
    // If the walk round the chain missed a control, the order of creation is used, so that each
    // one stays reachable.
    if (ordered.size() != chain.size())
        ordered = chain;
    int index = ordered.indexOf(QApplication::focusWidget());
    // Adding the size before the remainder keeps the step back from going negative: with three
    // controls, back from 0 gives (0 - 1 + 3) % 3 = 2. When the focus is on none of them, it goes
    // to the first.
    index = index < 0 ? 0 : (index + (next ? 1 : -1) + ordered.size()) % ordered.size();
    ordered[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool Modal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        _place(false);
    }
    if (watched == m_panel && m_placement == Placement::bottom) {
        // Dragging the sheet by its top edge down far enough dismisses it.
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Global coordinates, because the panel moves under the pointer during the drag and
            // local ones would shift with it. A start of -1 means no drag.
            if (me->position().y() < 32)
                m_dragStartY = int(me->globalPosition().y());
        } else if (event->type() == QEvent::MouseMove && m_dragStartY >= 0) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Clamped at zero, so the sheet cannot be pulled above its resting place.
            m_dragOffset = std::max(0, int(me->globalPosition().y()) - m_dragStartY);
            const QRect g = m_panel->geometry();
            m_panel->move(g.x(), rect().bottom() + 1 - g.height() + m_dragOffset);
        } else if (event->type() == QEvent::MouseButtonRelease && m_dragStartY >= 0) {
            m_dragStartY = -1;
            // A sheet 400 high closes when dragged 101 down and snaps back at 100.
            if (m_dragOffset > m_panel->height() / 4)
                finish(false);
            else
                _place(false);
            m_dragOffset = 0;
        }
    }
    const bool content = watched == m_panel || (m_sheetScroll && watched == m_sheetScroll->widget());
    // Content added before open() is ignored here, since open() places the panel anyway.
    if (content && event->type() == QEvent::LayoutRequest && isVisible()) {
        // A scroll area does not tell the layout around it that its content changed size.
        if (m_sheetScroll)
            m_sheetScroll->updateGeometry();
        _place(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the fixed frame of heading, scrolling body and button row; callers then add to body() and
// the row.
Dialog::Dialog(QWidget* anchor, const QString& title)
    : Modal(anchor, Placement::center) {
    setObjectName(u"dialog"_s);
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(24, 24, 24, 20);
    outer->setSpacing(16);
    auto* heading = new QLabel(title, panel());
    heading->setObjectName(u"dialogTitle"_s);
    heading->setProperty("role", u"title"_s);
    heading->setWordWrap(true);
    outer->addWidget(heading);
    // The body scrolls under a title and buttons that stay in place when the window is too low for all of it.
    auto* scroll = new DialogBody(panel());
    scroll->setObjectName(u"dialogBody"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    inner->setObjectName(u"scrollContent"_s);
    m_body = new QVBoxLayout(inner);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(12);
    scroll->setWidget(inner);
    // The base's eventFilter() knows this widget as the content of m_sheetScroll. Both this line
    // and the next are needed for the dialog to resize when its body changes.
    inner->installEventFilter(this);
    m_sheetScroll = scroll;
    outer->addWidget(scroll, 1);
    // Tab goes through the body's fields, never stops at the scroll area, and scrolls to the field it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The signal reports focus changes in the whole application, hence the test that the widget is
    // inside this body. With `this` as context the connection ends with the dialog.
    connect(qApp, &QApplication::focusChanged, this, [scroll, inner](QWidget*, QWidget* now) {
        if (now && inner->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 8, 8);
    });
    m_buttons = new QWidget(panel());
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    // The stretch pushes the buttons to the right, where they stand in the order they are added:
    // call addCancel(), then addSecondary(), then addMain().
    row->addStretch();
    outer->addWidget(m_buttons);
    setAccessibleName(title);
}

QLabel* Dialog::addText(const QString& text) {
    auto* label = new QLabel(text, panel());
    label->setObjectName(u"dialogText"_s);
    label->setWordWrap(true);
    label->setProperty("role", u"hint"_s);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_body->addWidget(label);
    return label;
}

QPushButton* Dialog::addCancel(const QString& text) {
    auto* button = new QPushButton(text, m_buttons);
    button->setObjectName(u"dialogCancel"_s);
    button->setProperty("role", u"text"_s);
    button->setAutoDefault(false);
    m_buttons->layout()->addWidget(button);
    // The same result as Escape or a click on the scrim, so a handler of finished() cannot tell
    // them apart.
    connect(button, &QPushButton::clicked, this, [this] { finish(false); });
    return button;
}

QPushButton* Dialog::addSecondary(const QString& text, std::function<void()> action, bool closes) {
    auto* button = new QPushButton(text, m_buttons);
    button->setObjectName(u"dialogSecondary"_s);
    button->setProperty("role", u"text"_s);
    button->setAutoDefault(false);
    m_buttons->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action), closes] {
        if (isFinished())
            return;
        // Runs while the dialog is still open, so the action can read its fields. Closing
        // afterwards reports accepted, just as the main button does.
        if (action)
            action();
        if (closes)
            finish(true);
    });
    return button;
}

QPushButton* Dialog::addMain(const QString& text, bool danger, std::function<bool()> check) {
    auto* button = new QPushButton(text, m_buttons);
    button->setObjectName(u"dialogAccept"_s);
    button->setProperty("role", danger ? u"danger"_s : u"filled"_s);
    button->setAutoDefault(false);
    m_buttons->layout()->addWidget(button);
    // A `check` that returns false leaves the dialog open with its contents as they are.
    connect(button, &QPushButton::clicked, this, [this, check] {
        if (!check || check())
            finish(true);
    });
    // Enter goes through click(), so it runs the same check, and does nothing while the button is
    // disabled.
    setEnterAction([button] { button->click(); });
    return button;
}

BottomSheet::BottomSheet(QWidget* anchor)
    : Modal(anchor, Placement::bottom) {
    setObjectName(u"bottomSheet"_s);
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 10, 0, 0);
    outer->setSpacing(0);
    auto* handle = new QFrame(panel());
    handle->setFixedSize(36, 4);
    // The colour is read once, when the sheet is built.
    handle->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(scheme().outline.name()));
    outer->addWidget(handle, 0, Qt::AlignHCenter);
    outer->addSpacing(8);
    m_scroll = new QScrollArea(panel());
    // Lets _place() measure the content and eventFilter() notice its changes.
    m_sheetScroll = m_scroll;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    inner->setObjectName(u"scrollContent"_s);
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(24, 8, 24, 24);
    m_content->setSpacing(14);
    m_scroll->setWidget(inner);
    inner->installEventFilter(this);
    outer->addWidget(m_scroll);
}

// The returned dialog deletes itself after closing, so a caller that keeps the pointer needs a
// QPointer. `onYes` must hold a function, as it is called without a test.
Dialog* confirm(QWidget* anchor, const QString& title, const QString& text, const QString& yesText, bool danger,
                std::function<void()> onYes) {
    auto* dialog = new Dialog(anchor, title);
    dialog->addText(text);
    dialog->addCancel();
    dialog->addMain(yesText, danger);
    // The dialog is already hidden when `onYes` runs, so it may open another layer, which then
    // keeps the focus.
    QObject::connect(dialog, &Modal::finished, dialog, [onYes = std::move(onYes)](bool accepted) {
        if (accepted)
            onYes();
    });
    dialog->open();
    return dialog;
}

} // namespace tolvik
