#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace tolvik {

class ElidedLabel;

// The bar at the top of the shell and of every page opened over it: optional back action, a title cut with an
// ellipsis, an optional second line, and actions at the right.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent, bool withBack = false);
    void setTitle(const QString& title);
    QString title() const;
    // An empty text hides the second line.
    void setSubtitle(const QString& text);
    QString subtitle() const;
    bool subtitleVisible() const;
    void addAction(QWidget* widget);

signals:
    void backClicked();

private:
    ElidedLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_actions;
};

} // namespace tolvik
