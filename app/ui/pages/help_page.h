#pragma once

#include <QWidget>

namespace tolvik {

// Short how-to notes, opened over the shell.
class HelpPage : public QWidget {
    Q_OBJECT
public:
    explicit HelpPage(QWidget* parent);

signals:
    void closeRequested();
    void rulesRequested();
};

} // namespace tolvik
