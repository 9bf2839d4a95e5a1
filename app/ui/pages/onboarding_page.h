#pragma once

#include "ui/app_context.h"

#include <QWidget>

namespace tolvik {

// The first-run introduction, shown by the root while the store is not onboarded.
class OnboardingPage : public QWidget {
    Q_OBJECT
public:
    OnboardingPage(AppContext& context, QWidget* parent);
    void _finish(bool withDemo);

private:
    AppContext& m_ctx;
};

} // namespace tolvik
