#include "ui/lirva_app.h"

#include "store/store.h"
#include "ui/pages/onboarding_page.h"
#include "ui/pages/psycho_notice.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "ui/widgets/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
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
    layout->setSpacing(0);
    // Above every screen: a server that cannot be reached, or a role that may only look.
    m_serverBanner = new QLabel(this);
    m_serverBanner->setObjectName(u"serverBanner"_s);
    m_serverBanner->setWordWrap(true);
    m_serverBanner->setContentsMargins(16, 8, 16, 8);
    m_serverBanner->setStyleSheet(u"background: %1; color: %2;"_s.arg(scheme().errorContainer.name(),
                                                                        scheme().onErrorContainer.name()));
    layout->addWidget(m_serverBanner);
    connect(&m_ctx.store, &AppStore::connectionChanged, this, &LirvaApp::_showServerState);
    _showServerState();
    connect(&m_ctx.store, &AppStore::changed, this, &LirvaApp::_choose);
    _choose();
    // Once the window is up: said once per start, over whatever screen the start shows.
    if (m_ctx.store.unreadData())
        QTimer::singleShot(0, this, &LirvaApp::_tellUnread);
}

void LirvaApp::_tellUnread() {
    const UnreadData& unread = *m_ctx.store.unreadData();
    auto* dialog = new Dialog(this, unread.restorable() ? u"Часть данных не прочитана"_s : u"Данные не прочитаны"_s);
    dialog->setObjectName(u"unreadDataDialog"_s);
    dialog->addText(unread.notice())->setObjectName(u"unreadNotice"_s);
    if (!unread.copyPath.isEmpty()) {
        // A field rather than text: the path is long and unbroken, and the user may need to copy it.
        auto* path = new QLineEdit(QDir::toNativeSeparators(unread.copyPath), dialog->panel());
        path->setObjectName(u"unreadCopyPath"_s);
        path->setReadOnly(true);
        path->setToolTip(path->text());
        path->setAccessibleName(u"Файл копии"_s);
        path->setCursorPosition(0);
        dialog->body()->addWidget(path);
    }
    if (unread.restorable())
        dialog
            ->addText(u"Чтобы вернуть их, откройте «Настройки» → «Перенос данных» → «Загрузить копию», выберите этот "
                      u"файл и нажмите «Заменить». Сделайте это, пока не внесли изменений: текущие данные заменятся "
                      u"содержимым копии."_s)
            ->setObjectName(u"unreadHowTo"_s);
    // The button, not the path, takes the focus: Enter closes the notice.
    dialog->panel()->setFocusProxy(dialog->addMain(u"Понятно"_s));
    dialog->open();
    emit unreadNoticeOpened(dialog);
}

void LirvaApp::_showServerState() {
    const RecordFile* file = m_ctx.store.recordFile();
    QString text;
    if (file && file->shared() && !m_ctx.store.connected())
        text = u"Нет связи с сервером (%1). Показаны данные, прочитанные до обрыва; изменения не сохраняются. "
               u"Толвик подключается снова…"_s.arg(file->location());
    else if (file && file->shared() && file->readOnly())
        text = u"Только просмотр (%1): у вашей роли нет права изменять данные."_s.arg(file->location());
    m_serverBanner->setText(text);
    m_serverBanner->setVisible(!text.isEmpty());
}

Shell* LirvaApp::shell() const {
    return m_shell;
}
OnboardingPage* LirvaApp::onboarding() const {
    return m_onboarding;
}

void LirvaApp::_choose() {
    // People in the store mean the program is in use, whatever the flag says: they may have come by the command
    // line's import or restore into a new folder, which never saw the introduction. Nothing is written for it.
    // Once shown, the shell stays, even when the last person is deleted.
    // A role that may only look has nothing to begin: it sees the shared data as it is.
    if (m_shell || m_ctx.store.onboarded() || !m_ctx.store.employees().empty() || m_ctx.store.viewOnly()) {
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
        // Once the shell is up, over it: requirements kept under a rule that no longer holds. Anchored on the shell,
        // so that the focus goes back into it and Ctrl+Z reaches the undo.
        QTimer::singleShot(0, this, [this] {
            if (QWidget* notice = m_shell ? offerPsychoNotice(m_shell, m_ctx) : nullptr)
                emit psychoNoticeOpened(notice);
        });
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
