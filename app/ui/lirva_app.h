#pragma once

#include "ui/app_context.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace tolvik {

class OnboardingPage;
class Shell;

// The root of the interface: the introduction while the store is not onboarded and holds nobody, else the shell;
// chosen again on every change of the store until the shell is shown.
class LirvaApp : public QWidget {
    Q_OBJECT
public:
    LirvaApp(AppContext& context, QWidget* parent);
    Shell* shell() const;
    OnboardingPage* onboarding() const;

signals:
    // The start-up notice about data that could not be read, once it is open (tests look at it).
    void unreadNoticeOpened(QWidget* dialog);
    // The notice about psychiatric examinations still kept with a period, once it is open.
    void psychoNoticeOpened(QWidget* dialog);

private:
    void _choose();
    void _tellUnread();
    void _showServerState();

    AppContext& m_ctx;
    QPointer<Shell> m_shell;
    QPointer<OnboardingPage> m_onboarding;
    QLabel* m_serverBanner = nullptr;
};

} // namespace tolvik
