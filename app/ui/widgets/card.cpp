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
    if (event->key() == Qt::Key_Delete && isSignalConnected(QMetaMethod::fromSignal(&ClickableCard::deleteRequested))) {
        emit deleteRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

StatusBadge::StatusBadge(DueStatus status, const QString& text, QWidget* parent)
    : QLabel(text, parent)
    , m_status(status) {
    setObjectName(u"statusBadge"_s);
    const QColor c = statusColor(status);
    setStyleSheet(u"QLabel { color: %1; background: rgba(%2, %3, %4, 31); border-radius: 8px; padding: 3px 10px;"
                  " font-size: 12px; font-weight: 500; }"_s.arg(c.name())
                      .arg(c.red())
                      .arg(c.green())
                      .arg(c.blue()));
    setAlignment(Qt::AlignCenter);
}

} // namespace tolvik
