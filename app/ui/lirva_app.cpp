#include "ui/lirva_app.h"

#include "core/store.h"
#include "ui/pages/onboarding_page.h"
#include "ui/shell.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {

LirvaApp::LirvaApp(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"appRoot"_s);
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(u"Толвик"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_ctx.store, &AppStore::changed, this, &LirvaApp::_choose);
    _choose();
}

Shell* LirvaApp::shell() const {
    return m_shell;
}
OnboardingPage* LirvaApp::onboarding() const {
    return m_onboarding;
}

void LirvaApp::_choose() {
    if (m_ctx.store.onboarded) {
        if (m_shell)
            return;
        m_shell = new Shell(m_ctx, this);
        layout()->addWidget(m_shell);
        if (m_onboarding) {
            // Deleted later: the change that brought us here may have come from one of its buttons.
            m_onboarding->hide();
            m_onboarding->deleteLater();
        }
        m_shell->show();
        m_shell->setFocus();
        return;
    }
    if (m_onboarding)
        return;
    m_onboarding = new OnboardingPage(m_ctx, this);
    layout()->addWidget(m_onboarding);
    if (m_shell) {
        m_shell->hide();
        m_shell->deleteLater();
    }
    m_onboarding->show();
}

} // namespace tolvik
