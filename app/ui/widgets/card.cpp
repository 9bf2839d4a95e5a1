/*
 * Gives a frame the behaviour of a button and turns a requirement's status into words and a
 * coloured label. A press is remembered in m_pressed and judged on release, while the keys emit
 * the same signals directly. StatusBadge takes ready text, so a caller gets the words from
 * statusBadgeText first.
 */
#include "ui/widgets/card.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace tolvik {

ClickableCard::ClickableCard(QWidget* parent)
    : QFrame(parent) {
    setProperty("role", u"clickCard"_s);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mousePressEvent(QMouseEvent* event) {
    // Pressing another button while the left one is held clears the flag, so that gesture ends
    // without a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (m_pressed && inside && event->button() == Qt::LeftButton)
        emit clicked();
    m_pressed = false;
    event->accept();
}

void ClickableCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    // Delete is taken only when somebody listens for deleteRequested; otherwise it goes on to
    // QFrame like an unhandled key.
    if (event->key() == Qt::Key_Delete && isSignalConnected(QMetaMethod::fromSignal(&ClickableCard::deleteRequested))) {
        emit deleteRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

QString statusBadgeText(DueStatus status, std::optional<int> daysLeft, BadgeWording wording) {
    const bool full = wording == BadgeWording::full;
    switch (status) {
    case DueStatus::overdue:
        // The count is negative once the date has passed: -3 gives «просрочено на 3 дн.».
        return full ? u"просрочено на %1 дн."_s.arg(-daysLeft.value_or(0)) : u"просрочено"_s;
    case DueStatus::soon:
        if (daysLeft.value_or(0) == 0)
            return full ? u"срок сегодня"_s : u"сегодня"_s;
        break;
    case DueStatus::ok:
        if (!daysLeft)
            return noPeriodText();
        break;
    }
    // Reached by `soon` with a non-zero count and by `ok` with a count, so daysLeft holds a value
    // here.
    return u"через %1 дн."_s.arg(*daysLeft);
}

StatusBadge::StatusBadge(DueStatus status, const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_status(status) {
    setObjectName(u"statusBadge"_s);
    // The same colours as a badge painted on a card (paintBadge).
    const QColor c = statusFill(status);
    setStyleSheet(u"QLabel { color: %1; background: rgba(%2, %3, %4, %5); border-radius: 8px; padding: 3px 10px;"
                  " font-size: 12px; font-weight: 500; }"_s.arg(statusColor(status).name())
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue())
                      .arg(c.alpha()));
    setAlignment(Qt::AlignCenter);
}

} // namespace tolvik
