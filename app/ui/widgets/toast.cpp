#include "ui/widgets/toast.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

class Toast : public QLabel {
public:
    explicit Toast(QWidget* window)
        : QLabel(window) {
        setObjectName(u"toast"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleDescription(u"Сообщение"_s);
        m_timer.setSingleShot(true);
        m_timer.setInterval(kToastMilliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
        window->installEventFilter(this);
    }

    void present(const QString& text) {
        setText(text);
        _place();
        show();
        raise();
        m_timer.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            _place();
        if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible())
            QTimer::singleShot(0, this, [this] { raise(); });
        return QLabel::eventFilter(watched, event);
    }

private:
    void _place() {
        const QRect area = parentWidget()->rect();
        const int maxWidth = std::min(640, area.width() - 32);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, maxWidth - 36);
        if (shown != text())
            setToolTip(text());
        const int width = std::min(maxWidth, std::max(280, fontMetrics().horizontalAdvance(text()) + 40));
        const int height = sizeHint().height();
        setGeometry(area.center().x() - width / 2, area.bottom() - 96 - height, width, height);
    }

    QTimer m_timer;
};

} // namespace

void showToast(QWidget* anchor, const QString& text) {
    QWidget* window = anchor->window();
    auto* toast = window->findChild<Toast*>(u"toast"_s, Qt::FindDirectChildrenOnly);
    if (!toast)
        toast = new Toast(window);
    toast->present(text);
}

} // namespace tolvik
