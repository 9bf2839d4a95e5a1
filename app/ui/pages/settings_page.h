#pragma once

#include "ui/app_context.h"

#include <QWidget>

class QLineEdit;

namespace tolvik {

// "Настройки": the organisation line and the way to the help page.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(AppContext& context, QWidget* parent);

signals:
    void helpRequested();

private:
    AppContext& m_ctx;
    QLineEdit* m_org;
};

} // namespace tolvik
