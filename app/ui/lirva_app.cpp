#include "ui/lirva_app.h"

#include "core/store.h"
#include "ui/pages/onboarding_page.h"
#include "ui/shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

// Enter presses the focused button, as Space does: Qt leaves Enter to the default button of a dialog, and
// outside dialogs no button answers it, which is not what a user of any desktop expects.
class EnterPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu())
            push->showMenu();
        else
            button->click();
        return true;
    }
};

} // namespace

LirvaApp::LirvaApp(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_ctx(context) {
    setObjectName(u"appRoot"_s);
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(u"Толвик"_s);
    qApp->installEventFilter(new EnterPressesButtons(this));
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
