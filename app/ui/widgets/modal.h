#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tolvik {

// A modal layer over the whole window: a dimmed scrim and one panel. Clicking the scrim or pressing Escape
// cancels; Tab stays inside the panel. Lives as a child of the window, so the window's grab shows it and it
// never outlives the window. Deletes itself after closing.
class Modal : public QWidget {
    Q_OBJECT
public:
    enum class Placement { center, bottom };

    Modal(QWidget* anchor, Placement placement);
    QFrame* panel() const { return m_panel; }
    void open();
    // Closes once; later calls do nothing.
    void finish(bool accepted);
    bool isFinished() const { return m_finished; }
    // What Enter does when the focused control does not use it itself.
    void setEnterAction(std::function<void()> action) { m_enterAction = std::move(action); }

signals:
    void finished(bool accepted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void _place(bool animated);
    QScrollArea* m_sheetScroll = nullptr;

private:
    Placement m_placement;
    QFrame* m_panel;
    bool m_finished = false;
    bool m_pressOnScrim = false;
    int m_dragStartY = -1;
    int m_dragOffset = 0;
    std::function<void()> m_enterAction;
    QElapsedTimer m_opened;
    // Where the focus goes back to when this layer closes: the control that opened it, or (when a redraw
    // replaced that control) the one of the same "focusKey", or the page the layer was opened for.
    QPointer<QWidget> m_returnFocus;
    QString m_returnKey;
    QPointer<QWidget> m_anchor;
    void _restoreFocus();
};

// A dialog: title, body, and its buttons in a row at the right, cancel first and the main action last.
class Dialog : public Modal {
    Q_OBJECT
public:
    Dialog(QWidget* anchor, const QString& title);
    QVBoxLayout* body() const { return m_body; }
    QPushButton* addCancel(const QString& text = QStringLiteral("Отмена"));
    // The main action closes the dialog as accepted when `check` (if any) agrees; Enter presses it.
    QPushButton* addMain(const QString& text, bool danger = false, std::function<bool()> check = {});
    // A further button between cancel and the main action: runs `action`, then closes the dialog as accepted
    // when `closes` is set.
    QPushButton* addSecondary(const QString& text, std::function<void()> action, bool closes = true);
    QLabel* addText(const QString& text);

private:
    QVBoxLayout* m_body;
    QWidget* m_buttons;
};

// A sheet that slides up from the bottom, scrolls its content and closes on a drag down as well.
class BottomSheet : public Modal {
    Q_OBJECT
public:
    explicit BottomSheet(QWidget* anchor);
    QVBoxLayout* content() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    QVBoxLayout* m_content;
    QScrollArea* m_scroll;
};

// Asks a yes/no question; `onYes` runs only after the main button.
Dialog* confirm(QWidget* anchor, const QString& title, const QString& text, const QString& yesText, bool danger,
                std::function<void()> onYes);

} // namespace tolvik
