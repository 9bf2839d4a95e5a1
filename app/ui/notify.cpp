#include "ui/notify.h"

#include "domain/errors.h"
#include "domain/people.h"
#include "store/store.h"
#include "platform/notifications.h"
#include "ui/lirva_app.h"
#include "ui/pages/home_page.h"
#include "ui/shell.h"
#include "ui/widgets/modal.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace tolvik {

const QString ReminderRuntime::kShownKey = u"tolvik.shownReminders"_s;

namespace {

QPointer<ReminderRuntime> g_runtime;

// Names looked up only for the few reminders being shown, so a schedule of thousands costs no lookups.
NameOf storeNames(const AppStore& store) {
    return [&store](const QString& id) {
        const EmployeePtr e = store.employee(id);
        return e ? e->name : u"Сотрудник"_s;
    };
}

} // namespace

ReminderRuntime::ReminderRuntime(AppStore& store, platform::Notifications* notifications,
                                 std::function<void()> onClicked)
    : QObject(&store)
    , m_store(store)
    , m_notifications(notifications)
    , m_shown(ShownReminders::parse(store.extra(kShownKey))) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReminderRuntime::wake);
    // Every change of the data or the settings (an edit, an import, a restore) replaces the schedule.
    connect(&store, &AppStore::changed, this, &ReminderRuntime::rescheduleFromStore);
    if (m_notifications)
        m_notifications->setOnClicked(std::move(onClicked));
}

void ReminderRuntime::rescheduleFromStore() {
    // The dismissed are in the archive: no reminders of their deadlines.
    reschedule(coveredItems(m_store.items(), m_store.employees(), PeopleFilter{{}, false, m_store.now()}),
               storeNames(m_store), m_store.notifyDays(), m_store.notifications());
}

void ReminderRuntime::reschedule(const std::vector<ItemPtr>& items, NameOf nameOf, const QList<int>& notifyDays,
                                 bool enabled) {
    m_items = items;
    m_nameOf = std::move(nameOf);
    m_notifyDays = notifyDays;
    m_enabled = enabled;
    _plan(m_store.now());
    wake();
}

void ReminderRuntime::_plan(const DateTime& now) {
    m_plannedAt = now;
    // A second copy of the program on the same data reads but does not write: the copy that holds the data
    // reminds, so a reminder never comes twice and every one shown is remembered.
    m_plan.reschedule(m_items, m_notifyDays, m_enabled && m_store.canWrite(), now, m_shown);
}

void ReminderRuntime::wake() {
    m_timer.stop();
    const DateTime now = m_store.now();
    // A new day, or the clock set back: the plan holds the reminders of the day it was made for.
    if (!m_plan.plannedFor(now) || now < m_plannedAt)
        _plan(now);
    // The system is asked only when something is to be shown: on every edit it would be a round trip to the
    // desktop's services.
    bool canShow = true;
    if (m_plan.hasDue(now)) {
        canShow = m_notifications && m_notifications->available();
        if (canShow) {
            const std::vector<Reminder> due = m_plan.takeDue(now, m_shown);
            if (!due.empty()) {
                const ReminderNotice notice = reminderNotice(due, m_nameOf ? m_nameOf : storeNames(m_store));
                m_notifications->show(notice.title, notice.text);
                _remember(now);
            }
        }
    }
    const std::optional<DateTime> next = m_plan.nextMoment();
    if (!next)
        return;
    // Where the system has no tray yet (the desktop is still starting), look again later rather than drop
    // the reminders of today.
    qint64 wait = kMaxWaitMs;
    if (canShow) {
        QDateTime at = next->toQDateTime();
        if (!at.isValid()) {
            // 9:00 falls into a clock change only in odd zones; then the hour after it is taken.
            DateTime later = *next;
            ++later.hour;
            at = later.toQDateTime();
        }
        wait = std::clamp<qint64>(now.toQDateTime().msecsTo(at), 1000, kMaxWaitMs);
    }
    m_timer.start(int(wait));
}

void ReminderRuntime::_remember(const DateTime& now) {
    m_shown.prune(dayNumber(now));
    try {
        m_store.setExtra(kShownKey, m_shown.serialize());
    } catch (const Error& e) {
        // The reminder was shown; what is lost is only that a restart today may show it again.
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
    }
}

void Notifier::init(AppStore& store, platform::Notifications* notifications, QWidget* window) {
    delete g_runtime.data();
    QPointer<QWidget> target(window);
    g_runtime = new ReminderRuntime(store, notifications, [target] {
        if (target)
            showSoonOnHome(target);
    });
    g_runtime->rescheduleFromStore();
}

void Notifier::rescheduleAll(const std::vector<ItemPtr>& items, const std::function<QString(const QString&)>& nameOf,
                             const QList<int>& notifyDays, bool enabled) {
    if (g_runtime)
        g_runtime->reschedule(items, nameOf, notifyDays, enabled);
}

ReminderRuntime* Notifier::runtime() {
    return g_runtime.data();
}

void showSoonOnHome(QWidget* root) {
    QWidget* window = root->window();
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
    const auto modals = window->findChildren<Modal*>();
    if (std::any_of(modals.begin(), modals.end(), [](const Modal* m) { return !m->isFinished(); }))
        return;
    auto* app = qobject_cast<LirvaApp*>(root);
    if (!app)
        app = root->findChild<LirvaApp*>();
    Shell* shell = app ? app->shell() : nullptr;
    if (!shell)
        return; // the introduction is still shown
    while (shell->back()) {
    }
    shell->select(0);
    shell->home()->setFilter(HomePage::Filter::soon);
}

} // namespace tolvik
