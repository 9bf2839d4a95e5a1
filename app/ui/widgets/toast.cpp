#include "ui/widgets/toast.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

class Toast : public QLabel {
public:
    explicit Toast(QWidget* window)
        : QLabel(window)
        , m_button(new QPushButton(this)) {
        setObjectName(u"toast"_s);
        setAccessibleDescription(u"Сообщение"_s);
        setWordWrap(true);
        m_button->setObjectName(u"toastAction"_s);
        m_button->setCursor(Qt::PointingHandCursor);
        m_button->hide();
        QObject::connect(m_button, &QPushButton::clicked, this, [this] {
            // The action may show a message of its own, which must not be hidden by this one's ending.
            std::function<void()> action = std::move(m_action);
            m_action = nullptr;
            m_gone = nullptr;
            hide();
            m_timer.stop();
            if (action)
                action();
        });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            hide();
            m_action = nullptr;
            _end();
        });
        window->installEventFilter(this);
    }
    ~Toast() override { _end(); }

    bool press() {
        if (!isVisible() || !m_button->isVisible())
            return false;
        m_button->click();
        return true;
    }

    // `path`, when given, ends the message and is kept on one line (see showPathToast).
    void present(const QString& text, const QString& path, const QString& actionText, std::function<void()> action,
                 std::function<void()> gone) {
        _end(); // the message replaced ends here
        m_gone = std::move(gone);
        m_lead = text;
        m_path = path;
        setWordWrap(path.isEmpty());
        setText(text + path);
        setToolTip(QString());
        m_action = std::move(action);
        const bool withAction = !actionText.isEmpty() && m_action;
        setAttribute(Qt::WA_TransparentForMouseEvents, !withAction);
        m_button->setText(actionText);
        m_button->setVisible(withAction);
        _place();
        show();
        raise();
        m_timer.start(withAction ? kToastActionMilliseconds : kToastMilliseconds);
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
    void _end() {
        if (std::function<void()> gone = std::exchange(m_gone, nullptr))
            gone();
    }

    void _place() {
        ensurePolished(); // the theme's font measures the text; polishing later would undo the margins set here
        const QRect area = parentWidget()->rect();
        const int buttonWidth = m_button->isVisibleTo(this) ? m_button->sizeHint().width() + 8 : 0;
        // The margins stand for the style's padding, which contents margins of their own would replace.
        setContentsMargins(18, 14, 18 + buttonWidth, 14);
        if (!m_path.isEmpty()) {
            // One line has room for a wider message than two lines of words do.
            _placePath(area, std::min(960, area.width() - 32), buttonWidth);
            return;
        }
        const int maxWidth = std::min(720, area.width() - 32);
        // Two lines at most (a folder's path is long); what does not fit is elided, whole in the tooltip.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const int width = std::min(maxWidth, std::max(280, textWidth + 40 + buttonWidth));
        if (textWidth > 2 * (maxWidth - 36 - buttonWidth))
            setToolTip(text());
        const int height = std::min(heightForWidth(width), fontMetrics().lineSpacing() * 2 + 28);
        setGeometry(area.center().x() - width / 2, area.bottom() - 96 - height, width, height);
        if (buttonWidth > 0) {
            const QSize hint = m_button->sizeHint();
            m_button->setGeometry(width - hint.width() - 10, (height - hint.height()) / 2, hint.width(), hint.height());
        }
    }

    // One line: a path too long for the room left is cut in its middle, so that the start of it (the disk, the
    // user's folder) and its end (the file's name) both stay; the whole message is then in the tooltip.
    void _placePath(const QRect& area, int maxWidth, int buttonWidth) {
        const QFontMetrics metrics = fontMetrics();
        const QString whole = m_lead + m_path;
        const int room = maxWidth - 40 - buttonWidth;
        const int pathRoom = std::max(room - metrics.horizontalAdvance(m_lead), 80);
        const QString shown = m_lead + metrics.elidedText(m_path, Qt::ElideMiddle, pathRoom);
        setText(shown);
        setToolTip(shown == whole ? QString() : whole);
        const int width = std::min(maxWidth, std::max(280, metrics.horizontalAdvance(shown) + 40 + buttonWidth));
        const int height = metrics.lineSpacing() + 28;
        setGeometry(area.center().x() - width / 2, area.bottom() - 96 - height, width, height);
        if (buttonWidth > 0) {
            const QSize hint = m_button->sizeHint();
            m_button->setGeometry(width - hint.width() - 10, (height - hint.height()) / 2, hint.width(), hint.height());
        }
    }

    QPushButton* m_button;
    QString m_lead;
    QString m_path;
    std::function<void()> m_action;
    std::function<void()> m_gone;
    QTimer m_timer;
};

Toast* toastOf(QWidget* anchor) {
    QWidget* window = anchor->window();
    auto* toast = window->findChild<Toast*>(u"toast"_s, Qt::FindDirectChildrenOnly);
    return toast ? toast : new Toast(window);
}

} // namespace

void showToast(QWidget* anchor, const QString& text) {
    toastOf(anchor)->present(text, QString(), QString(), nullptr, nullptr);
}

void showToast(QWidget* anchor, const QString& text, const QString& actionText, std::function<void()> action,
               std::function<void()> gone) {
    toastOf(anchor)->present(text, QString(), actionText, std::move(action), std::move(gone));
}

void showPathToast(QWidget* anchor, const QString& lead, const QString& path, const QString& actionText,
                   std::function<void()> action) {
    toastOf(anchor)->present(lead, path, actionText, std::move(action), nullptr);
}

bool pressToastAction(QWidget* anchor) {
    auto* toast = anchor->window()->findChild<Toast*>(u"toast"_s, Qt::FindDirectChildrenOnly);
    return toast && toast->press();
}

} // namespace tolvik
