#pragma once

#include "domain/models.h"

#include <QFrame>
#include <QLabel>

#include <optional>

namespace tolvik {

// A card that acts as one button: click, Enter or Space activate it; Delete asks for its record to be deleted;
// its accessible name is its whole text.
class ClickableCard : public QFrame {
    Q_OBJECT
public:
    explicit ClickableCard(QWidget* parent);

signals:
    void clicked();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_pressed = false;
};

// The words of a requirement's status label, in full on its tile («просрочено на 3 дн.», «срок сегодня») or short
// on the home screen's cards («просрочено», «сегодня»); a requirement without a period is «бессрочно».
enum class BadgeWording { full, brief };
QString statusBadgeText(DueStatus status, std::optional<int> daysLeft, BadgeWording wording);

// The status label as a widget.
class StatusBadge : public QLabel {
    Q_OBJECT
public:
    StatusBadge(DueStatus status, const QString& text, QWidget* parent);
    DueStatus status() const { return m_status; }

private:
    DueStatus m_status;
};

} // namespace tolvik
