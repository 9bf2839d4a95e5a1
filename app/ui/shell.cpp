/*
 * Builds the main window's content: a stack whose bottom widget holds the title, the destinations
 * and the navigation bar, with pages such as an employee or a session pushed on top. Navigation
 * ends in select() or push(), and back() removes the topmost page until only the bottom frame is
 * left. One index links the destinations table, the inner stack, the buttons and the Ctrl+digit
 * keys, so their orders must agree. A change in the store or of the destination redraws the title.
 * A separate helper, forEditors, hides editing controls when the store is view-only.
 */
#include "ui/shell.h"

#include "store/store.h"
#include "ui/pages/employee_page.h"
#include "ui/pages/employees_page.h"
#include "ui/pages/help_page.h"
#include "ui/pages/home_page.h"
#include "ui/pages/matrix_page.h"
#include "ui/pages/ppe_page.h"
#include "ui/pages/rules_page.h"
#include "ui/pages/session_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/training_page.h"
#include "ui/theme.h"
#include "ui/undo.h"
#include "ui/widgets/title_bar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvik {
namespace {

struct Destination {
    QString label, icon, title;
};

// Training and then protective equipment came after the first three and follow them, so that the others keep their
// places and shortcuts.
const std::array<Destination, 5>& destinations() {
    // The position is the destination's index everywhere: Ctrl+F and Ctrl+N take 1 for the
    // employees, and _redraw takes 2 for the settings, so reordering the entries breaks them. The
    // title may differ from the label, as in the first entry.
    static const std::array<Destination, 5> list{{{u"Сроки"_s, u"event_note"_s, u"Толвик"_s},
                                                  {u"Сотрудники"_s, u"groups"_s, u"Сотрудники"_s},
                                                  {u"Настройки"_s, u"settings"_s, u"Настройки"_s},
                                                  {u"Обучение"_s, u"school"_s, u"Обучение"_s},
                                                  {u"СИЗ"_s, u"checkroom"_s, u"Средства индивидуальной защиты"_s}}};
    return list;
}

// The navigation icon; the selected one sits on a pill of the secondary container colour.
QIcon navIcon(const QString& name, bool selected) {
    const Scheme& s = scheme();
    QIcon icon;
    // One pixmap for each scale: 64×32 pixels at 1.0 and 128×64 at 2.0. With the device pixel
    // ratio set, the same 64×32 coordinates serve both.
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(64, 32) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.secondaryContainer);
            p.drawRoundedRect(QRectF(0, 0, 64, 32), 16, 16);
        }
        p.setFont(iconFont(24));
        p.setPen(selected ? s.onSecondaryContainer : s.onSurfaceVariant);
        // The icon is drawn as text: its name, such as "groups", in the icon font.
        p.drawText(QRect(0, 0, 64, 32), Qt::AlignCenter, name);
        // Painting has to end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

Shell::Shell(AppContext& context, QWidget* parent)
    : QStackedWidget(parent)
    , m_ctx(context) {
    setObjectName(u"shell"_s);
    auto* frame = new QWidget(this);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new TitleBar(frame);
    layout->addWidget(m_title);

    // On a small screen or at a large scale factor a destination may need more room than the window has: it
    // scrolls between the title and the navigation bar, which both stay in view.
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(u"destinationsScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    holder->setObjectName(u"scrollContent"_s);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_destinations = new QStackedWidget(holder);
    m_destinations->setObjectName(u"destinations"_s);
    holderLayout->addWidget(m_destinations);
    scroll->setWidget(holder);
    m_home = new HomePage(m_ctx, m_destinations);
    m_employees = new EmployeesPage(m_ctx, m_destinations);
    m_settings = new SettingsPage(m_ctx, m_destinations);
    m_training = new TrainingPage(m_ctx, m_destinations);
    m_ppe = new PpePage(m_ctx, m_destinations);
    // Added in the order of destinations(), because select() uses one index for this stack, the
    // table and the buttons.
    m_destinations->addWidget(m_home);
    m_destinations->addWidget(m_employees);
    m_destinations->addWidget(m_settings);
    m_destinations->addWidget(m_training);
    m_destinations->addWidget(m_ppe);
    layout->addWidget(scroll, 1);
    connect(m_employees, &EmployeesPage::employeeOpened, this, &Shell::openEmployee);
    connect(m_settings, &SettingsPage::helpRequested, this, &Shell::openHelp);
    // The lambda leaves the rule kind at its default, which a direct connection to openRules could
    // not do.
    connect(m_settings, &SettingsPage::rulesRequested, this, [this] { openRules(); });
    connect(m_training, &TrainingPage::sessionOpened, this, &Shell::openSession);
    connect(m_home, &HomePage::matrixRequested, this, &Shell::openMatrix);

    auto* nav = new QWidget(frame);
    nav->setObjectName(u"navBar"_s);
    nav->setAttribute(Qt::WA_StyledBackground);
    nav->setAccessibleName(u"Навигация"_s);
    auto* navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(0, 10, 0, 12);
    navRow->setSpacing(0);
    // A button group is exclusive by default: checking one button unchecks the previous one, and
    // toggled fires for both, which swaps their icons.
    auto* group = new QButtonGroup(this);
    navRow->addStretch(1);
    for (int i = 0; i < int(m_nav.size()); ++i) {
        const Destination& d = destinations()[size_t(i)];
        auto* button = new QToolButton(nav);
        button->setObjectName(u"nav%1"_s.arg(i));
        button->setProperty("role", u"nav"_s);
        button->setText(d.label);
        button->setAccessibleName(d.label);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(64, 32));
        button->setMinimumWidth(120);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        const QIcon normal = navIcon(d.icon, false), selected = navIcon(d.icon, true);
        button->setIcon(normal);
        connect(button, &QToolButton::toggled, button,
                [button, normal, selected](bool on) { button->setIcon(on ? selected : normal); });
        group->addButton(button, i);
        navRow->addWidget(button);
        m_nav[size_t(i)] = button;
    }
    navRow->addStretch(1);
    // idClicked comes from a click, not from setChecked(), so select() can check the button
    // without being called again.
    connect(group, &QButtonGroup::idClicked, this, &Shell::select);
    layout->addWidget(nav);
    addWidget(frame);

    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(key, this);
        // Active only while the focus is on the shell or a widget inside it; push() and back()
        // keep it there.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &Shell::back);
    }
    const auto addShortcut = [this](const QKeySequence& key, const char* name, auto action) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setObjectName(QString::fromLatin1(name));
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    for (int i = 0; i < int(m_nav.size()); ++i) {
        // Qt's digit key codes are consecutive: i = 0 gives Ctrl+1 and i = 4 gives Ctrl+5.
        addShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), "shortcutDestination", [this, i] {
            // Closes the pushed pages one by one until back() returns false at the bottom frame;
            // otherwise the destination would change unseen beneath them.
            while (back()) {
            }
            select(i);
        });
        m_nav[size_t(i)]->setToolTip(destinations()[size_t(i)].label + u" (Ctrl+"_s + QString::number(i + 1) + u")"_s);
    }
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), "shortcutMatrix", [this] {
        // Looks at the page on top, so pressing the key again does not stack a second matrix
        // directly over the first.
        if (!qobject_cast<MatrixPage*>(currentWidget()))
            openMatrix();
    });
    addShortcut(QKeySequence(Qt::Key_F1), "shortcutHelp", [this] {
        if (!qobject_cast<HelpPage*>(currentWidget()))
            openHelp();
    });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), "shortcutSearch", [this] {
        while (back()) {
        }
        select(1);
        m_employees->search()->setFocus(Qt::ShortcutFocusReason);
        // With the old query selected, typing replaces it.
        m_employees->search()->selectAll();
    });
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), "shortcutNew", [this] {
        if (m_ctx.store.viewOnly())
            return;
        // An employee page on top gets the new item. With no page pushed and the employees
        // destination selected, that page's own _add runs; anywhere else the key does nothing.
        if (auto* page = qobject_cast<EmployeePage*>(currentWidget()))
            page->addItem();
        else if (count() == 1 && m_current == 1)
            m_employees->_add();
    });
    // A text field keeps Ctrl+Z for its own typing: it claims the key before any shortcut sees it.
    addShortcut(QKeySequence::Undo, "shortcutUndo", [this] {
        if (!m_ctx.store.viewOnly())
            undoLastDeletion(this);
    });

    // The subtitle shows the organization kept in the store, so it has to follow the store's
    // changes.
    connect(&m_ctx.store, &AppStore::changed, this, &Shell::_redraw);
    // Checks the button without going through select(); the toggled handler connected above gives
    // it the selected icon.
    m_nav[0]->setChecked(true);
    _redraw();
}

// Shared by clicks and shortcuts. An index without a button is ignored, which also keeps m_current
// valid for the table lookup in _redraw.
void Shell::select(int index) {
    if (index < 0 || index >= int(m_nav.size()))
        return;
    m_current = index;
    m_destinations->setCurrentIndex(index);
    m_nav[size_t(index)]->setChecked(true);
    _redraw();
}

void Shell::_redraw() {
    m_title->setTitle(destinations()[size_t(m_current)].title);
    m_title->setSubtitle(m_current != 2 ? m_ctx.store.org() : QString());
}

// The stack takes the page as its child and puts it last, the position from which back() removes.
void Shell::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    // If the page did not get the focus, the shell holds it, so that Escape and the other
    // shortcuts keep working.
    if (!page->hasFocus())
        setFocus();
}

// Returns whether a page was removed. The frame at index 0 stays: with three widgets, the one at
// index 2 goes and index 1 is shown; with one, nothing happens and the loops above end.
bool Shell::back() {
    if (count() <= 1)
        return false;
    QWidget* page = widget(count() - 1);
    removeWidget(page);
    // removeWidget() only takes the page out of the stack. Deletion waits for the event loop
    // because back() may be running inside the page's own closeRequested signal.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    if (QWidget* w = currentWidget())
        w->setFocus();
    return true;
}

void Shell::openEmployee(const QString& id) {
    auto* page = new EmployeePage(m_ctx, id, this);
    connect(page, &EmployeePage::closeRequested, this, [this, page] {
        // A request from a page that is covered or already off the stack is ignored, since back()
        // removes whichever page is on top.
        if (currentWidget() == page)
            back();
    });
    push(page);
}

void Shell::openSession(const QString& id) {
    auto* page = new SessionPage(m_ctx, id, this);
    connect(page, &SessionPage::closeRequested, this, [this, page] {
        if (currentWidget() == page)
            back();
    });
    push(page);
}

void Shell::openMatrix() {
    auto* page = new MatrixPage(m_ctx, this);
    connect(page, &MatrixPage::closeRequested, this, [this, page] {
        if (currentWidget() == page)
            back();
    });
    // The employee page goes above the matrix, so back() returns to the matrix.
    connect(page, &MatrixPage::employeeOpened, this, &Shell::openEmployee);
    push(page);
}

void Shell::openHelp() {
    auto* page = new HelpPage(this);
    connect(page, &HelpPage::closeRequested, this, [this, page] {
        if (currentWidget() == page)
            back();
    });
    connect(page, &HelpPage::rulesRequested, this, [this] { openRules(); });
    push(page);
}

void Shell::openRules(const QString& kind) {
    auto* page = new RulesPage(m_ctx, this, kind);
    connect(page, &RulesPage::closeRequested, this, [this, page] {
        if (currentWidget() == page)
            back();
    });
    push(page);
}

// Returns true and leaves the controls alone when editing is allowed, so a caller can use the
// result to decide whether to set up editing. In view-only mode it hides them; null entries are
// skipped, so a control that was not created can still be listed. Nothing here shows a hidden
// control again.
bool forEditors(const AppContext& ctx, std::initializer_list<QWidget*> controls) {
    if (!ctx.store.viewOnly())
        return true;
    for (QWidget* control : controls)
        if (control)
            control->hide();
    return false;
}

} // namespace tolvik
